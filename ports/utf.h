#pragma once
// UTF-8 <-> UTF-16 at the edges of the program. Portable; no platform header.

#include <optional>
#include <string>
#include <string_view>

namespace Utf {

// Strict: nullopt for any ill-formed sequence (stray or truncated byte, overlong form, encoded
// surrogate, value above U+10FFFF).
std::optional<std::u16string> DecodeUtf8Strict(std::string_view bytes);

// Lenient: each maximal ill-formed subpart becomes one U+FFFD (the Unicode / WHATWG practice).
std::u16string DecodeUtf8Lenient(std::string_view bytes);

// Unpaired surrogates are written as U+FFFD (EF BF BD); NUL is kept.
std::string EncodeUtf8(std::u16string_view text);
void AppendUtf8(std::string& out, std::u16string_view text);

}  // namespace Utf
