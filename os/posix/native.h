#pragma once
// Helpers shared by the POSIX implementations of the ports.

#include <string>

namespace Posix {

// Paths are the system's bytes. FromNative shows them in the locale's character set where that
// gives the bytes back exactly, and keeps any other byte above 0x7F as the lone surrogate
// U+DC80..U+DCFF; NativePath(FromNative(bytes)) is always `bytes`.
std::string NativePath(const std::u16string& path);
std::u16string FromNative(const std::string& path);

// strerror's text for `error`, without trailing blanks and full stops.
std::u16string ErrorText(int error);

}  // namespace Posix
