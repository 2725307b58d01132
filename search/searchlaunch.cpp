#include "search/searchlaunch.h"

#include "search/encodequery.h"

void LaunchSearch(const MemoControl& memo, const TickListControl& list, ShellPort& shell) {
    const std::string query = EncodeQuery(memo.Text());
    const int count = list.Count();
    std::vector<std::u16string> addresses;
    for (int i = 0; i < count; ++i) {
        if (!list.Ticked(i)) continue;
        std::u16string address = list.Text(i);
        address.append(query.begin(), query.end());  // ASCII: one unit per byte
        addresses.push_back(std::move(address));
    }
    if (!addresses.empty()) shell.OpenAddresses(addresses);
}
