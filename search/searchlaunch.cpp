#include "search/searchlaunch.h"

#include "search/encodequery.h"

void LaunchSearch(const MemoControl& memo, const TickListControl& list, ShellPort& shell) {
    const std::u16string query = EncodeQuery(memo.Text());
    const int count = list.Count();
    std::vector<std::u16string> addresses;
    for (int i = 0; i < count; ++i)
        if (list.Ticked(i)) addresses.push_back(list.Text(i) + query);
    if (!addresses.empty()) shell.OpenAddresses(addresses);
}
