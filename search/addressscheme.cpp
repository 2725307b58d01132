#include "search/addressscheme.h"

namespace {
bool AsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool AsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
}  // namespace

bool StartsWithUrlScheme(std::u16string_view text) {
    if (text.empty() || !AsciiLetter(text[0])) return false;
    size_t i = 1;
    while (i < text.size() && (AsciiLetter(text[i]) || AsciiDigit(text[i]) || text[i] == u'+' ||
                               text[i] == u'-' || text[i] == u'.'))
        ++i;
    return i >= 2 && i < text.size() && text[i] == u':';
}
