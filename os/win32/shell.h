#pragma once
// The shell port over shell32: one ShellExecuteW "open" per address, owned by the application window.
// shell32 is loaded at the first press, not at start: the start does not need it.

#include <windows.h>

#include <shellapi.h>

#include "ports/shell.h"

namespace Win32 {

using ShellExecuteFunction = HINSTANCE(WINAPI*)(HWND owner, LPCWSTR operation, LPCWSTR file,
                                                LPCWSTR parameters, LPCWSTR directory, INT show);

class Shell : public ShellPort {
public:
    explicit Shell(HWND owner) : Owner(owner) {}
    void OpenAddresses(const std::vector<std::u16string>& addresses) override;
    // What the port calls; tests put a recorder here to see the exact arguments and their order.
    ShellExecuteFunction Execute = ShellExecuteOnDemand;
    // ShellExecuteW, from shell32 loaded at the first call. When shell32 cannot be loaded, it
    // returns SE_ERR_OOM as ShellExecuteW does when it runs out of resources.
    static HINSTANCE WINAPI ShellExecuteOnDemand(HWND owner, LPCWSTR operation, LPCWSTR file,
                                                 LPCWSTR parameters, LPCWSTR directory, INT show);

private:
    HWND Owner;
};

}  // namespace Win32
