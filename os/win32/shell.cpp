#include "os/win32/shell.h"

#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/win32/native.h"
#include "ports/launchhold.h"

namespace Win32 {

namespace {

// The longest command line Wine 8's shell builds for a handler (measured: the handler's command
// with the address in place of its %1 reaches the handler whole up to 1,024 characters).
constexpr size_t WineCommandLine = 1024;
constexpr size_t InternetMaxUrlLength = 2084;  // INTERNET_MAX_URL_LENGTH of wininet.h

bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The length of the command registered for opening `scheme` addresses (its variables expanded),
// without its "%1": what the shell puts around the address. Where it cannot be read, that of a
// handler with a long path.
size_t HandlerCommandLength(const wchar_t* scheme) {
    const std::wstring key = std::wstring(scheme) + L"\\shell\\open\\command";
    wchar_t command[4096];
    DWORD bytes = sizeof command;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, command,
                     &bytes) != ERROR_SUCCESS)
        return MAX_PATH + 32;
    const std::wstring text(command);
    return text.size() - (text.find(L"%1") != std::wstring::npos ? 2 : 0);
}

// Answers what comes to this thread's windows while it waits: every message on a launch thread (a
// single-threaded apartment, whose COM and DDE windows must be served), only sent ones on the
// window's thread, whose posted messages are its loop's business.
void Answer(bool postedToo) {
    MSG message;
    if (!postedToo) {
        PeekMessageW(&message, nullptr, 0, 0,
                     PM_NOREMOVE | PM_QS_SENDMESSAGE);  // delivers the sent ones
        return;
    }
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) continue;  // nothing on a launch thread ends on one
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Waits for `handle` at most `milliseconds` while answering messages (Answer); true when it was
// signalled. The bound is kept on a deadline: the time left never wraps below zero.
bool WaitAnswering(HANDLE handle, DWORD milliseconds, bool postedToo) {
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    const DWORD wake = postedToo ? QS_ALLINPUT : QS_SENDMESSAGE;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        const DWORD result =
            MsgWaitForMultipleObjectsEx(1, &handle, left, wake, MWMO_INPUTAVAILABLE);
        if (result == WAIT_OBJECT_0) return true;
        if (result != WAIT_OBJECT_0 + 1) return false;  // the time is up, or the wait failed
        Answer(postedToo);
    }
}

// The launches of one press, handed to its thread.
struct PressLaunch {
    std::shared_ptr<std::atomic<HWND>> Owner;  // read at each call: the window may go meanwhile
    ShellExecuteExFunction Execute;
    std::vector<std::wstring> Prefixes;
    std::string Query;
    UniqueHandle Previous;  // the launch thread of the press before, if any
    DWORD HoldLimitMs;
    DWORD PerLaunchMs;
    TickFunction Clock;
    bool OwnThread;  // false where the launches are made on the window's thread itself
};

// A launched process that stays is held for at most this long before it is asked whether it waits
// for input: a browser that hands the address over and ends does so within it.
constexpr DWORD EndGraceMs = 2000;

// A process the shell started, as the hold watches it; its waits answer the thread's messages.
class ProcessProbe : public LaunchProbe {
  public:
    ProcessProbe(HANDLE process, bool postedToo) : Process(process), PostedToo(postedToo) {}
    // A handle that cannot be waited for counts as ended: nothing would end the hold otherwise.
    bool Ended() override { return WaitForSingleObject(Process, 0) != WAIT_TIMEOUT; }
    bool WaitsForInput() override { return WaitForInputIdle(Process, 0) != WAIT_TIMEOUT; }
    void Wait(std::uint64_t ms) override {
        const DWORD result = MsgWaitForMultipleObjectsEx(1, &Process, static_cast<DWORD>(ms),
                                                         PostedToo ? QS_ALLINPUT : QS_SENDMESSAGE,
                                                         MWMO_INPUTAVAILABLE);
        if (result == WAIT_OBJECT_0 + 1) Answer(PostedToo);
    }

  private:
    HANDLE Process;
    bool PostedToo;
};

DWORD WINAPI RunLaunch(void* parameter) {
    const std::unique_ptr<PressLaunch> launch(
        static_cast<PressLaunch*>(parameter));  // ours from here
    if (launch->Previous.Valid()) {
        WaitAnswering(launch->Previous.Get(), Shell::PreviousPressLimitMs, launch->OwnThread);
        launch->Previous.Reset();
    }
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring query(launch->Query.begin(), launch->Query.end());  // ASCII
    std::wstring file;
    HoldRules rules;
    rules.HoldLimitMs = launch->HoldLimitMs;
    rules.PerLaunchMs = launch->PerLaunchMs;
    rules.InputIdleAfterMs = EndGraceMs;
    PressHolds holds(rules, [clock = launch->Clock]() -> std::uint64_t { return clock(); });
    for (const std::wstring& prefix : launch->Prefixes) {
        holds.Launching();
        file.assign(prefix).append(query);  // made now, one at a time
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
        info.hwnd = launch->Owner->load();
        info.lpVerb = L"open";
        info.lpFile = file.c_str();
        info.nShow = SW_SHOW;
        launch->Execute(&info);  // what the shell shows for an address it cannot open is its own
        const UniqueHandle process(info.hProcess);
        if (process.Valid()) {
            ProcessProbe probe(process.Get(), launch->OwnThread);
            holds.Hold(probe);
        }
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return 0;
}

}  // namespace

BOOL WINAPI Shell::ShellExecuteExOnDemand(SHELLEXECUTEINFOW* info) {
    static const ShellExecuteExFunction execute = []() -> ShellExecuteExFunction {
        // A known DLL: the system loads it from its own folder, never from beside the program.
        const HMODULE shell32 = LoadLibraryW(L"shell32.dll");
        if (!shell32) return nullptr;
        return reinterpret_cast<ShellExecuteExFunction>(
            reinterpret_cast<void*>(GetProcAddress(shell32, "ShellExecuteExW")));
    }();
    if (!execute) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return execute(info);
}

size_t Shell::AddressCapacity() const {
    static const size_t capacity = [] {
        if (!UnderWine()) return InternetMaxUrlLength - 1;
        const size_t around =
            std::max(HandlerCommandLength(L"https"), HandlerCommandLength(L"http"));
        return around < WineCommandLine ? WineCommandLine - around : size_t(0);
    }();
    return capacity;
}

void Shell::OpenAddresses(const std::vector<std::u16string>& prefixes, std::string_view query) {
    PressLaunch made{
        Owner,       Execute, {},  std::string(query), std::move(LastLaunch), HoldLimitMs,
        PerLaunchMs, Clock,   true};
    auto launch = std::make_unique<PressLaunch>(std::move(made));
    launch->Prefixes.reserve(prefixes.size());
    for (const std::u16string& prefix : prefixes) launch->Prefixes.push_back(Wide(prefix));
    // The thread owns the launch once it runs; RunLaunch takes it either way.
    UniqueHandle thread(CreateThread(nullptr, 0, RunLaunch, launch.get(), 0, nullptr));
    if (!thread.Valid()) {
        // No thread to be had: the launches are made here, the press returning when they are done.
        launch->OwnThread = false;
        RunLaunch(launch.release());
        return;
    }
    launch.release();
    LastLaunch = std::move(thread);
}

namespace {

// How often the end's wait looks for boxes left without their window.
constexpr DWORD BoxLookMs = 100;

// The shell's boxes of this process that nobody can find any more: dialogs shown by another thread
// than this one (a launch thread) whose owner has gone (a window that is destroyed leaves the
// windows of other threads that it owned without an owner) or was never visible (the hidden
// application window, which owns the boxes of launches made after the main window went). When
// `dismiss`, each is ended as its own cancel, or OK, button would end it. True when there was one.
bool OrphanedBoxes(bool dismiss) {
    struct Search {
        DWORD Thread;
        bool Dismiss;
        bool Found;
    } search{GetCurrentThreadId(), dismiss, false};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto& found = *reinterpret_cast<Search*>(parameter);
            DWORD process = 0;
            const DWORD thread = GetWindowThreadProcessId(window, &process);
            wchar_t name[8] = {};
            GetClassNameW(window, name, 8);
            const HWND owner = GetWindow(window, GW_OWNER);
            if (process != GetCurrentProcessId() || thread == found.Thread ||
                !IsWindowVisible(window) || wcscmp(name, L"#32770") != 0 ||
                (owner && IsWindowVisible(owner)))
                return TRUE;
            found.Found = true;
            if (found.Dismiss) {
                const int button = GetDlgItem(window, IDCANCEL) ? IDCANCEL
                                   : GetDlgItem(window, IDOK)   ? IDOK
                                                                : 0;
                if (button != 0)
                    PostMessageW(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
                else
                    PostMessageW(window, WM_CLOSE, 0, 0);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

}  // namespace

bool Shell::WaitForLaunches(DWORD limitMs) {
    if (!LastLaunch.Valid()) return true;
    // A box of the shell's left without its window (an address nothing opens, pressed just before
    // the close) is given OrphanedBoxMs to be read and answered, then ended: the launch goes on
    // with the press's other addresses, and the process does not wait out the whole bound for a
    // box that nobody may find.
    const ULONGLONG deadline = GetTickCount64() + limitMs;
    std::optional<ULONGLONG> boxSince;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        if (WaitAnswering(LastLaunch.Get(), std::min(left, BoxLookMs), false)) {
            LastLaunch.Reset();
            return true;
        }
        if (left == 0) return false;
        const ULONGLONG looked = GetTickCount64();
        if (OrphanedBoxes(boxSince && looked - *boxSince >= OrphanedBoxMs)) {
            if (!boxSince) boxSince = looked;
        }
    }
}

Shell::~Shell() { WaitForLaunches(); }

}  // namespace Win32
