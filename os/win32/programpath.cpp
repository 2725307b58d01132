/*
 * Cuts the running program's full path down to its folder.
 */
#include "ports/programpath.h"

#include <windows.h>

#include <string>

#include "os/win32/native.h"

namespace Platform {

std::u16string ProgramDirectory() {
    std::wstring path = Win32::ProgramFile();
    const size_t separator = path.find_last_of(L"\\/");
    path.erase(separator == std::wstring::npos ? 0 : separator + 1);
    return Win32::FromWide(path);
}

}  // namespace Platform
