#pragma once
// The shell port over shell32: one ShellExecuteExW "open" per address, owned by the application
// window, made in list order by a launch thread so that the press returns at once. shell32 is loaded
// at the first press, not at start: the start does not need it.

#include <windows.h>

#include <shellapi.h>

#include "ports/shell.h"

namespace Win32 {

using ShellExecuteExFunction = BOOL(WINAPI*)(SHELLEXECUTEINFOW* info);

class Shell : public ShellPort {
public:
    explicit Shell(HWND owner) : Owner(owner) {}
    // Waits for the launches still under way: the program's end loses none of a press's addresses.
    ~Shell() override;
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Hands the addresses to a thread of their own, after those of earlier presses, and returns.
    // The thread (COM initialised as a single-threaded apartment, as the shell asks) makes one
    // ShellExecuteExW per address, asking for the process it starts, and holds the next address
    // back until that process has ended (a browser that was running hands the address over and
    // ends) or, when it stays (it is the browser, started cold), until it waits for input, at most
    // HoldLimitMs in all. Without a process (a handler reached by DDE or COM), the next one goes at
    // once. What the shell returns is not looked at.
    void OpenAddresses(const std::vector<std::u16string>& addresses) override;
    // INTERNET_MAX_URL_LENGTH (2084 with its NUL): the shell copies the address into a buffer of
    // that size. Under Wine 8 less: the shell builds the handler's command line in 1024 characters
    // and sends an empty address, or overruns the buffer, past them.
    size_t AddressCapacity() const override;
    size_t AddressLength(std::u16string_view address) const override { return address.size(); }

    // Waits until every address handed over so far has been launched.
    void WaitForLaunches();

    // What the launch thread calls; tests put a recorder here to see the exact arguments and
    // their order.
    ShellExecuteExFunction Execute = ShellExecuteExOnDemand;
    // ShellExecuteExW, from shell32 loaded at the first call. When shell32 cannot be loaded, it
    // fails with ERROR_NOT_ENOUGH_MEMORY as ShellExecuteExW does when it runs out of resources.
    static BOOL WINAPI ShellExecuteExOnDemand(SHELLEXECUTEINFOW* info);

    static constexpr DWORD HoldLimitMs = 10000;

private:
    HWND Owner;
    HANDLE LastLaunch = nullptr;  // the thread of the latest press; it waits for the one before
};

}  // namespace Win32
