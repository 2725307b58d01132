#include "os/win32/shell.h"

#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os/win32/native.h"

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
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, command, &bytes) !=
        ERROR_SUCCESS)
        return MAX_PATH + 32;
    const std::wstring text(command);
    return text.size() - (text.find(L"%1") != std::wstring::npos ? 2 : 0);
}

struct Launch {
    HWND Owner;
    ShellExecuteExFunction Execute;
    std::vector<std::wstring> Files;
    HANDLE Previous;  // the launch thread of the press before, or null; closed here
};

DWORD WINAPI RunLaunch(void* parameter) {
    Launch* launch = static_cast<Launch*>(parameter);
    if (launch->Previous) {
        WaitForSingleObject(launch->Previous, INFINITE);  // each of its holds is bounded
        CloseHandle(launch->Previous);
    }
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    for (const std::wstring& file : launch->Files) {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOCLOSEPROCESS;
        info.hwnd = launch->Owner;
        info.lpVerb = L"open";
        info.lpFile = file.c_str();
        info.nShow = SW_SHOW;
        launch->Execute(&info);  // what the shell shows for an address it cannot open is its own
        if (info.hProcess) {
            // Until the handler has ended, or has started up and waits for input; bounded.
            const ULONGLONG start = GetTickCount64();
            if (WaitForSingleObject(info.hProcess, 2000) == WAIT_TIMEOUT) {
                const ULONGLONG spent = GetTickCount64() - start;
                WaitForInputIdle(info.hProcess, static_cast<DWORD>(Shell::HoldLimitMs - spent));
            }
            CloseHandle(info.hProcess);
        }
    }
    if (SUCCEEDED(com)) CoUninitialize();
    delete launch;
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
        const size_t around = std::max(HandlerCommandLength(L"https"), HandlerCommandLength(L"http"));
        return around < WineCommandLine ? WineCommandLine - around : size_t(0);
    }();
    return capacity;
}

void Shell::OpenAddresses(const std::vector<std::u16string>& addresses) {
    Launch* launch = new Launch{Owner, Execute, {}, LastLaunch};
    launch->Files.reserve(addresses.size());
    for (const std::u16string& address : addresses) launch->Files.push_back(Wide(address));
    const HANDLE thread = CreateThread(nullptr, 0, RunLaunch, launch, 0, nullptr);
    if (!thread) {
        // No thread to be had: the launches are made here, the press returning when they are done.
        RunLaunch(launch);
        LastLaunch = nullptr;
        return;
    }
    LastLaunch = thread;
}

void Shell::WaitForLaunches() {
    if (!LastLaunch) return;
    WaitForSingleObject(LastLaunch, INFINITE);
    CloseHandle(LastLaunch);
    LastLaunch = nullptr;
}

Shell::~Shell() { WaitForLaunches(); }

}  // namespace Win32
