#include "search/addressscheme.h"

#include <algorithm>
#include <iterator>

namespace {
bool AsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool AsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The scheme's length, 0 where the text starts with none.
size_t SchemeLength(std::u16string_view text) {
    if (text.empty() || !AsciiLetter(text[0])) return 0;
    size_t i = 1;
    while (i < text.size() && (AsciiLetter(text[i]) || AsciiDigit(text[i]) || text[i] == u'+' ||
                               text[i] == u'-' || text[i] == u'.'))
        ++i;
    return i >= 2 && i < text.size() && text[i] == u':' ? i : 0;
}

// Schemes that open what lies on this computer or a file share rather than a page, or hand what
// follows them to a tool of the system, lowercase. Windows: files and shares, shell folders,
// Windows Search, the compiled-help and web-archive readers, and the tools run with arguments from
// the address (the support diagnostic tool, Office's launcher, the app installer, Help and
// Support). Linux: what GIO and the file managers open as places (GVfs backends: local, virtual,
// share and device file systems).
constexpr std::u16string_view LocalSchemes[] = {
    u"file",
    u"shell",
    u"search-ms",
    u"search",
    u"mk",
    u"its",
    u"ms-its",
    u"mhtml",
    u"res",
    u"ms-msdt",
    u"ms-officecmd",
    u"hcp",
    u"ms-appinstaller",
    u"admin",
    u"archive",
    u"burn",
    u"computer",
    u"network",
    u"recent",
    u"trash",
    u"smb",
    u"sftp",
    u"nfs",
    u"afp",
    u"afc",
    u"mtp",
    u"gphoto2",
    u"dav",
    u"davs",
};

// Whether `scheme` is `lowercase` in any letter case.
bool IsScheme(std::u16string_view scheme, std::u16string_view lowercase) {
    return lowercase.size() == scheme.size() &&
           std::equal(lowercase.begin(), lowercase.end(), scheme.begin(),
                      [](char16_t a, char16_t b) {
                          return a == (b >= u'A' && b <= u'Z' ? static_cast<char16_t>(b + 32) : b);
                      });
}

bool IsLocalScheme(std::u16string_view scheme) {
    return std::any_of(std::begin(LocalSchemes), std::end(LocalSchemes),
                       [scheme](std::u16string_view s) { return IsScheme(scheme, s); });
}
}  // namespace

bool IsSearchAddress(std::u16string_view text) {
    // Some versions of Windows' shell strip a leading "url:" before they look at the address
    // ("url:file:///C:/" opens the folder), so what follows it is judged instead, as often as it
    // comes: behind a bare "url:" the clipboard's text alone would reach the shell.
    constexpr std::u16string_view Wrapper = u"url";
    size_t length = SchemeLength(text);
    while (length == Wrapper.size() && IsScheme(text.substr(0, length), Wrapper)) {
        text.remove_prefix(length + 1);
        length = SchemeLength(text);
    }
    return length > 0 && !IsLocalScheme(text.substr(0, length));
}
