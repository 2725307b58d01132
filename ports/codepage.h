#pragma once
// The system's ANSI code page: the 8-bit code page for text without a byte-order mark. On Windows
// CP_ACP; on Linux the character set of the user's locale (LC_CTYPE), where ASCII counts as UTF-8.

#include <string>
#include <string_view>

namespace Platform {

// True where the code page is UTF-8 (65001): decoding is then lenient and writing adds EF BB BF.
bool SystemCodePageIsUtf8();

// Never fails: bytes that the code page cannot decode become its replacement character.
std::u16string DecodeSystemCodePage(std::string_view bytes);

// Never fails: a character that the code page cannot represent becomes its default character.
std::string EncodeSystemCodePage(std::u16string_view text);

}  // namespace Platform
