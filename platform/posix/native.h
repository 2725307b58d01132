#pragma once
// Helpers shared by the POSIX implementations of the ports.

#include <string>

namespace Posix {

// Paths and system texts are in the locale's character set, as the code page port converts it.
std::string NativePath(const std::u16string& path);
std::u16string FromNative(const std::string& text);

// strerror's text for `error`, without trailing blanks and full stops.
std::u16string ErrorText(int error);

}  // namespace Posix
