// The shell port's launch thread under Wine: the program's end while a box of the shell's is up,
// the holds' bounds and their clock, and what reaches the shell from a list and the clipboard.

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <thread>

#include "ui_support.h"

namespace {

using namespace UiTest;

// Ends the whole test program when the scope is not left within `seconds`: a wait that hangs
// must fail the run, not stop it.
class Watchdog {
  public:
    Watchdog(int seconds, const char* what) : Done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        Thread = std::thread([this, seconds, what] {
            if (WaitForSingleObject(Done, static_cast<DWORD>(seconds) * 1000) == WAIT_TIMEOUT) {
                std::fprintf(stderr, "hung for %d s: %s\n", seconds, what);
                std::fflush(stderr);
                TerminateProcess(GetCurrentProcess(), 3);
            }
        });
    }
    ~Watchdog() {
        SetEvent(Done);
        Thread.join();
        CloseHandle(Done);
    }

  private:
    HANDLE Done;
    std::thread Thread;
};

void PumpFor(int milliseconds, const std::function<bool()>& done) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
    while (!done() && GetTickCount64() < end) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

// Stands in for a shell that cannot open the address and says so in a box owned by the window.
BOOL WINAPI BoxingShell(SHELLEXECUTEINFOW* info) {
    MessageBoxW(info->hwnd, L"cannot open", L"stand-in shell", MB_OK | MB_ICONERROR);
    return FALSE;
}

// The program ends (its shell port goes, waiting for the launches) while the shell's error box is
// up, and the user then answers the box: the box closes, the end goes ahead. The box's end sends
// its owner, a window of the waiting thread, a message (EnableWindow): a wait that answered none
// would hang for good. Through a stand-in, and through Wine's own shell with an address of a
// scheme nothing is registered for.
TEST(ShellEndTest, TheEndWaitsForTheLaunchesAndAnswersTheShellsBox) {
    const std::pair<const char*, Win32::ShellExecuteExFunction> shells[] = {
        {"a stand-in's box", BoxingShell},
        {"the shell's own box", Win32::Shell::ShellExecuteExOnDemand}};
    for (const auto& [name, execute] : shells) {
        SCOPED_TRACE(name);
        const HWND owner = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"owner", WS_POPUP, 0, 0, 0,
                                           0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(owner);
        {
            Win32::Shell shell(owner);
            shell.Execute = execute;
            shell.OpenAddresses({u"zz:"}, "x");
            HWND box = nullptr;
            PumpFor(20000, [&] { return (box = BoxOfOurs()) != nullptr; });
            ASSERT_TRUE(box) << "no box came up";
            // The user answers the box once the end has begun to wait.
            std::thread user([box] {
                Sleep(300);
                PostMessageW(box, WM_COMMAND, IDOK, 0);
            });
            Watchdog watchdog(30, "the end wait with the shell's box up");
            const ULONGLONG start = GetTickCount64();
            shell.WaitForLaunches();
            EXPECT_LT(GetTickCount64() - start, 10000u);
            user.join();
            EXPECT_FALSE(IsWindow(box));
        }
        DestroyWindow(owner);
    }
}

// A process that never ends and never waits for input: a program started suspended.
struct Stayer {
    Stayer() {
        wchar_t path[MAX_PATH];
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring command = L"\"" + std::wstring(path) + L"\" --gtest_list_tests";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (CreateProcessW(path, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                           nullptr, &startup, &started)) {
            Process = started.hProcess;
            CloseHandle(started.hThread);
        }
    }
    ~Stayer() {
        if (!Process) return;
        TerminateProcess(Process, 0);
        CloseHandle(Process);
    }
    HANDLE Process = nullptr;
};
Stayer* Staying = nullptr;
std::vector<std::pair<std::wstring, ULONGLONG>> Calls;  // the address and when it went out

// Records the call and hands back the staying process, as the shell does for a browser started
// cold.
BOOL WINAPI StayingShell(SHELLEXECUTEINFOW* info) {
    Calls.push_back({info->lpFile, GetTickCount64()});
    DuplicateHandle(GetCurrentProcess(), Staying->Process, GetCurrentProcess(), &info->hProcess, 0,
                    FALSE, DUPLICATE_SAME_ACCESS);
    return TRUE;
}

// After the first reading, the clock is three hours on: the machine slept during the hold.
std::atomic<int> ClockReadings{0};
ULONGLONG WINAPI SleptClock() {
    return GetTickCount64() + (ClockReadings++ > 0 ? 3ull * 3600 * 1000 : 0);
}

class ShellHoldTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Stays.Process);
        Staying = &Stays;
        Calls.clear();
        Owner = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"owner", WS_POPUP, 0, 0, 0, 0,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(Owner);
    }
    void TearDown() override {
        DestroyWindow(Owner);
        Staying = nullptr;
    }
    Stayer Stays;
    HWND Owner = nullptr;
};

// Each hold ends at its bound, and all of a press's together at theirs: here 800 ms for the first
// and 200 ms more for each address after it.
TEST_F(ShellHoldTest, HoldsEndAtTheirBounds) {
    Win32::Shell shell(Owner);
    shell.Execute = StayingShell;
    shell.HoldLimitMs = 800;
    shell.PerLaunchMs = 200;
    const ULONGLONG start = GetTickCount64();
    shell.OpenAddresses({u"https://a.example/", u"https://b.example/", u"https://c.example/",
                         u"https://d.example/"},
                        "?q=1");
    Watchdog watchdog(60, "the bounded holds");
    shell.WaitForLaunches();
    const ULONGLONG took = GetTickCount64() - start;
    ASSERT_EQ(Calls.size(), 4u);
    EXPECT_EQ(Calls[0].first, L"https://a.example/?q=1");
    EXPECT_EQ(Calls[3].first, L"https://d.example/?q=1");
    EXPECT_GE(Calls[1].second - Calls[0].second, 750u) << "the first launch was not held";
    // 800 + 3 x 200 ms of holds: the press's bound, not four full holds.
    EXPECT_GE(took, 1350u);
    EXPECT_LT(took, 3200u);
}

// One hold never passes its own bound, however much of the press's allowance the launches before
// it left unused: here three launches without a process leave 800 + 3 x 700 ms, and the fourth,
// which stays, is held 800 ms, not 2.9 s.
std::atomic<int> StayingFrom{0};
BOOL WINAPI LastOneStaysShell(SHELLEXECUTEINFOW* info) {
    Calls.push_back({info->lpFile, GetTickCount64()});
    if (static_cast<int>(Calls.size()) > StayingFrom)
        DuplicateHandle(GetCurrentProcess(), Staying->Process, GetCurrentProcess(), &info->hProcess,
                        0, FALSE, DUPLICATE_SAME_ACCESS);
    return TRUE;
}

TEST_F(ShellHoldTest, OneHoldNeverPassesItsOwnBound) {
    Win32::Shell shell(Owner);
    shell.Execute = LastOneStaysShell;
    StayingFrom = 3;
    shell.HoldLimitMs = 800;
    shell.PerLaunchMs = 700;
    shell.OpenAddresses({u"https://a.example/", u"https://b.example/", u"https://c.example/",
                         u"https://d.example/"},
                        "?q=3");
    Watchdog watchdog(60, "a hold with allowance to spare");
    shell.WaitForLaunches();
    const ULONGLONG end = GetTickCount64();
    ASSERT_EQ(Calls.size(), 4u);
    const ULONGLONG held = end - Calls[3].second;
    EXPECT_GE(held, 750u) << "the last launch was not held";
    EXPECT_LT(held, 1600u) << "the hold took the press's allowance, not its own bound";
}

// A clock that jumps past the bound (a machine that slept during the hold) ends the hold at once,
// where a time left computed by subtraction would wrap to weeks.
TEST_F(ShellHoldTest, AHoldEndsWhenItsClockJumpsPastItsBound) {
    Win32::Shell shell(Owner);
    shell.Execute = StayingShell;
    shell.Clock = SleptClock;
    shell.OpenAddresses({u"https://a.example/", u"https://b.example/"}, "?q=2");
    Watchdog watchdog(60, "a hold whose clock jumped");
    shell.WaitForLaunches();
    ASSERT_EQ(Calls.size(), 2u);
    EXPECT_LT(Calls[1].second - Calls[0].second, 1000u) << "the hold outlived its clock";
}

std::vector<std::wstring> Recorded;
BOOL WINAPI RecordingShell(SHELLEXECUTEINFOW* info) {
    Recorded.push_back(info->lpFile);
    return TRUE;
}

// An empty line in the list is a ticked service with no address: behind it the shell would get the
// clipboard's text alone, and run a program of that name. Only what starts with a scheme goes.
class ShellFromTheWindowTest : public ProgramTest {};

// The window's end waits for the launches still under way: a close right after a press loses none
// of its addresses. The shell's boxes are owned by the main window while it exists, by the
// application window once it has gone, never by a window that is no more.
struct SlowCall {
    std::wstring File;
    HWND Owner;
    bool OwnerAlive;
};
std::vector<SlowCall> SlowCalls;
BOOL WINAPI SlowShell(SHELLEXECUTEINFOW* info) {
    Sleep(300);
    SlowCalls.push_back({info->lpFile, info->hwnd, IsWindow(info->hwnd) != FALSE});
    return TRUE;
}

TEST_F(ShellFromTheWindowTest, TheWindowsEndWaitsForTheLaunchesUnderWay) {
    SlowCalls.clear();
    SetClipboardUnicode(L"x");
    Start("https://a.example/?q=\r\nhttps://b.example/?q=\r\nhttps://c.example/?q=\r\n");
    Program->SystemShell.Execute = SlowShell;
    const HWND main = Main(), application = Program->Services.Hwnd();
    SendMessageW(ButtonWindow(), BM_CLICK, 0, 0);
    Sleep(100);  // the first call is under way while the window is there
    SendMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Quit());
    Watchdog watchdog(60, "the window's end");
    Program.reset();
    ASSERT_EQ(SlowCalls.size(), 3u) << "the end did not wait for the launches";
    EXPECT_EQ(SlowCalls[2].File, L"https://c.example/?q=x");
    EXPECT_EQ(SlowCalls[0].Owner, main);
    EXPECT_EQ(SlowCalls[2].Owner, application);
    EXPECT_FALSE(EndedWithoutDetach);
}

TEST_F(ShellFromTheWindowTest, NoProgramNamedByTheClipboardReachesTheShell) {
    Recorded.clear();
    SetClipboardUnicode(L"notepad");
    Start("\r\nhttps://a.example/?q=\r\nC:\r\ncmd \r\n");
    Program->SystemShell.Execute = RecordingShell;
    ASSERT_EQ(Program->Logic.MemoClip.Text(), u"notepad");
    SendMessageW(ButtonWindow(), BM_CLICK, 0, 0);
    Pump();
    Program->SystemShell.WaitForLaunches();
    EXPECT_EQ(Recorded, (std::vector<std::wstring>{L"https://a.example/?q=notepad"}));
}

// Addresses of a scheme nothing opens go to the shell, which says so in a box of its own; the
// others are recorded.
BOOL WINAPI BoxForUnknownSchemes(SHELLEXECUTEINFOW* info) {
    if (wcsncmp(info->lpFile, L"zz:", 3) == 0) return Win32::Shell::ShellExecuteExOnDemand(info);
    Recorded.push_back(info->lpFile);
    return TRUE;
}

// The window closes while a box of the shell's is up (an address nothing opens, pressed just
// before): the window's end leaves the box without its window, and nobody may find it. The box is
// given a moment, then ended, and the press's other addresses still go out: the process ends within
// seconds, not at the end's bound.
TEST_F(ShellFromTheWindowTest, AShellBoxLeftWithoutItsWindowEndsWithinSeconds) {
    Recorded.clear();
    SetClipboardUnicode(L"x");
    Start("zz:\r\nhttps://a.example/?q=\r\n");
    Program->SystemShell.Execute = BoxForUnknownSchemes;
    SendMessageW(ButtonWindow(), BM_CLICK, 0, 0);
    HWND box = nullptr;
    Pump(20000, [&] { return (box = BoxOfOurs()) != nullptr; });
    ASSERT_TRUE(box) << "no box came up";
    SendMessageW(Main(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(Quit());
    Watchdog watchdog(60, "the window's end with the shell's box up");
    const ULONGLONG start = GetTickCount64();
    Program.reset();
    const ULONGLONG took = GetTickCount64() - start;
    EXPECT_GE(took, Win32::Shell::OrphanedBoxMs - 200) << "the box was not given a moment";
    EXPECT_LT(took, Win32::Shell::OrphanedBoxMs + 4000) << "the box kept the process";
    EXPECT_FALSE(IsWindow(box));
    EXPECT_FALSE(EndedWithoutDetach) << "the launch was still in the shell at the end";
    EXPECT_EQ(Recorded, (std::vector<std::wstring>{L"https://a.example/?q=x"}));
}

}  // namespace
