#include "search/searchlaunch.h"

#include "search/addressscheme.h"
#include "search/encodequery.h"

#include <algorithm>

namespace {
// The length of the encoded query's first character: one unit, or the %XX of each of its bytes.
size_t FirstCharacterLength(std::string_view encoded) {
    size_t length = encoded[0] == '%' ? 3 : 1;
    while (length < encoded.size() && WholeCharactersWithin(encoded, length) == 0) length += 3;
    return length;
}
}  // namespace

bool LaunchSearch(const MemoControl& memo, const TickListControl& list, ShellPort& shell) {
    std::string query = EncodeQuery(memo.Text());
    const int count = list.Count();
    std::vector<std::u16string> prefixes;
    for (int i = 0; i < count; ++i) {
        if (!list.Ticked(i)) continue;
        std::u16string prefix = list.Text(i);
        // A row keeps a line read with NULs whole, for the write back; the address ends at the
        // first, where the shell would end it anyway, and the query goes there, not behind it.
        const size_t nul = prefix.find(u'\0');
        if (nul != std::u16string::npos) prefix.resize(nul);
        // Not an address, or one of a local place: it would not reach a browser, and the shell
        // may take it (with the clipboard's text) for a program or a file to open. It sets no limit
        // on the query of the others either.
        if (!IsSearchAddress(prefix)) continue;
        prefixes.push_back(std::move(prefix));
    }
    if (prefixes.empty()) return false;

    // The room the longest prefix leaves is the query's. A prefix that leaves no room even for the
    // query's first character is let go: it would take the whole search down to nothing.
    const size_t capacity = shell.AddressCapacity();
    const size_t firstCharacter = query.empty() ? 0 : FirstCharacterLength(query);
    size_t room = query.size();
    std::vector<std::u16string> fitting;
    for (std::u16string& prefix : prefixes) {
        const size_t length = shell.AddressLength(prefix);
        if (length > capacity || capacity - length < firstCharacter) continue;
        room = std::min(room, capacity - length);
        fitting.push_back(std::move(prefix));
    }
    const size_t kept = WholeCharactersWithin(query, room);
    const bool shortened = kept < query.size();
    query.resize(kept);

    if (!fitting.empty()) shell.OpenAddresses(fitting, query);
    return shortened;
}
