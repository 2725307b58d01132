#pragma once
// The shell port over shell32: one ShellExecuteExW "open" per address, owned by the main window
// (SetOwner), made in list order by a launch thread so that the press returns at once. shell32 is
// loaded at the first press, not at start: the start does not need it.

#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <memory>

#include "os/win32/native.h"
#include "ports/shell.h"

namespace Win32 {

using ShellExecuteExFunction = BOOL(WINAPI*)(SHELLEXECUTEINFOW* info);
using TickFunction = ULONGLONG(WINAPI*)();

class Shell : public ShellPort {
  public:
    explicit Shell(HWND owner) : Owner(std::make_shared<std::atomic<HWND>>(owner)) {}
    // The window that owns the shell's boxes from the next ShellExecuteExW on, also for the
    // launches already under way: the main window while it exists, the application window after.
    void SetOwner(HWND owner) { Owner->store(owner); }
    // The program's end: waits for the launches still under way, so that it loses none of a
    // press's addresses (see WaitForLaunches).
    ~Shell() override;
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Hands the prefixes and the query to a thread of their own, after those of earlier presses,
    // and returns. The thread (COM initialised as a single-threaded apartment, as the shell asks)
    // puts each address together and makes one ShellExecuteExW per address, with SEE_MASK_NOASYNC
    // (a thread that may end right after the call: a DDE hand-over must be finished when it
    // returns) and asking for the process it starts. It holds the next address back until that
    // process has ended (a browser that was running hands the address over and ends) or, when it
    // stays (it is the browser, started cold), until it waits for input (asked after 2 s); each
    // hold at most HoldLimitMs, all of one press's together at most HoldLimitMs + PerLaunchMs for
    // every address after the first (PressHolds, ports/launchhold.h). Without a process (a handler
    // reached by DDE or COM), the next one goes at once. While it waits it answers its windows'
    // messages. What the shell returns is not looked at.
    void OpenAddresses(const std::vector<std::u16string>& prefixes,
                       std::string_view query) override;
    // INTERNET_MAX_URL_LENGTH (2084 with its NUL): the shell copies the address into a buffer of
    // that size. Under Wine 8 less: the shell builds the handler's command line in 1024 characters
    // and sends an empty address, or overruns the buffer, past them.
    size_t AddressCapacity() const override;
    size_t AddressLength(std::u16string_view address) const override { return address.size(); }

    // Waits until every address handed over so far has been launched, at most `limitMs`; true when
    // they have (the launch thread has ended, so it is inside the shell no more). The calling
    // thread owns the windows that own the shell's boxes: a box closing sends them messages
    // (EnableWindow on its owner), so the wait answers messages sent to this thread meanwhile, and
    // takes no posted one. A box of the shell's whose owner has gone, or was never visible, is
    // ended OrphanedBoxMs after the wait first sees it, as its cancel (or OK) button would end it.
    bool WaitForLaunches(DWORD limitMs = EndWaitLimitMs);

    // What the launch thread calls; tests put a recorder here to see the exact arguments and
    // their order.
    ShellExecuteExFunction Execute = ShellExecuteExOnDemand;
    // ShellExecuteExW, from shell32 loaded at the first call. When shell32 cannot be loaded, it
    // fails with ERROR_NOT_ENOUGH_MEMORY as ShellExecuteExW does when it runs out of resources.
    static BOOL WINAPI ShellExecuteExOnDemand(SHELLEXECUTEINFOW* info);

    // The bounds of the holds (see OpenAddresses) and their clock, which counts the time a machine
    // sleeps; tests shorten the bounds and move the clock on.
    DWORD HoldLimitMs = 10000;
    DWORD PerLaunchMs = 3000;
    TickFunction Clock = GetTickCount64;
    // A press waits this long at most for the press before; the program's end for its launches
    // (after the window has gone: seconds, so that a shell box nobody answers does not keep the
    // process for minutes; a press's holds alone take up to 10 s and 3 s for each address after
    // the first).
    static constexpr DWORD PreviousPressLimitMs = 120000;
    static constexpr DWORD EndWaitLimitMs = 20000;
    // A box of the shell's whose window has gone is ended this long after the end's wait first
    // sees it (see WaitForLaunches).
    static constexpr DWORD OrphanedBoxMs = 3000;

  private:
    std::shared_ptr<std::atomic<HWND>> Owner;
    UniqueHandle LastLaunch;  // the thread of the latest press; it waits for the one before
};

}  // namespace Win32
