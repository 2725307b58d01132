#include "os/win32/shell.h"

#include <shellapi.h>

#include "os/win32/native.h"

namespace Win32 {

HINSTANCE WINAPI Shell::ShellExecuteOnDemand(HWND owner, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters,
                                             LPCWSTR directory, INT show) {
    static const ShellExecuteFunction execute = []() -> ShellExecuteFunction {
        // A known DLL: the system loads it from its own folder, never from beside the program.
        const HMODULE shell32 = LoadLibraryW(L"shell32.dll");
        if (!shell32) return nullptr;
        return reinterpret_cast<ShellExecuteFunction>(
            reinterpret_cast<void*>(GetProcAddress(shell32, "ShellExecuteW")));
    }();
    if (!execute) return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(SE_ERR_OOM));
    return execute(owner, operation, file, parameters, directory, show);
}

void Shell::OpenAddresses(const std::vector<std::u16string>& addresses) {
    for (const std::u16string& address : addresses) {
        const std::wstring file = Wide(address);
        // The result is not looked at: what the shell shows for an address it cannot open is its own.
        Execute(Owner, L"open", file.c_str(), nullptr, nullptr, SW_SHOW);
    }
}

}  // namespace Win32
