#pragma once

#include <string>

namespace Platform {

// The directory of the running executable's full path as the operating system reports it, with its
// trailing separator. Independent of the working directory and the command line. Throws Failure
// when the system cannot tell.
std::u16string ProgramDirectory();

}  // namespace Platform
