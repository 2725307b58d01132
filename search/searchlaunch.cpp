#include "search/searchlaunch.h"

#include "search/encodequery.h"

void LaunchSearch(const MemoControl& memo, const TickListControl& list, ShellPort& shell) {
    const std::string query = EncodeQuery(memo.Text());
    const int count = list.Count();
    std::vector<std::u16string> addresses;
    for (int i = 0; i < count; ++i) {
        if (!list.Ticked(i)) continue;
        std::u16string address = list.Text(i);
        // A row keeps a line read with NULs whole, for the write back; the address ends at the
        // first, where the shell would end it anyway, and the query goes there, not behind it.
        const size_t nul = address.find(u'\0');
        if (nul != std::u16string::npos) address.resize(nul);
        address.append(query.begin(), query.end());  // ASCII: one unit per byte
        addresses.push_back(std::move(address));
    }
    if (!addresses.empty()) shell.OpenAddresses(addresses);
}
