// Any bytes as a list file: never a crash or a leak; what reads, writes back and reads again the
// same; and writing again gives the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ports/codepage.h"
#include "ports/failure.h"
#include "searchlist/searchlist.h"

namespace {
void Check(bool condition) {
    if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SearchList first;
    try {
        first = ParseListFile(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const Failure&) {
        return 0;  // the decoding message: nothing taken
    }
    ApplyMarkers(first);
    const std::string written = FormatListFile(first);

    SearchList second = ParseListFile(written);
    ApplyMarkers(second);
    Check(second.Entries == first.Entries);
    // Where the code page is UTF-8, a file without a mark is written with the UTF-8 mark.
    const bool gainsMark =
        first.Encoding == ListFileEncoding::SystemCodePage && Platform::SystemCodePageIsUtf8();
    Check(second.Encoding == (gainsMark ? ListFileEncoding::Utf8 : first.Encoding));
    Check(FormatListFile(second) == written);
    return 0;
}
