#include "ports/programpath.h"

#include <windows.h>

#include <string>

#include "ports/failure.h"
#include "os/win32/native.h"

namespace Platform {

std::u16string ProgramDirectory() {
    // A path may be longer than MAX_PATH: a full buffer means the path may have been cut, so try
    // again with more room (up to the longest path the system has).
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        const DWORD error = GetLastError();
        if (length == 0) throw Failure(u"GetModuleFileNameW: " + Win32::ErrorText(error));
        if (length < path.size() && error != ERROR_INSUFFICIENT_BUFFER) {
            path.resize(length);
            break;
        }
        if (path.size() >= 65536) throw Failure(u"GetModuleFileNameW: " + Win32::ErrorText(error));
        path.resize(path.size() * 2);
    }
    const size_t separator = path.find_last_of(L"\\/");
    path.erase(separator == std::wstring::npos ? 0 : separator + 1);
    return Win32::FromWide(path);
}

}  // namespace Platform
