/*
 * Every mark measures from the process's creation time, which the system keeps, so marks need no
 * start call and the first, made before wWinMain, already counts the loading.
 */
#include "ui/win32/trace.h"

#ifdef TAMSURIN_STARTUP_TRACE

#include <windows.h>

#include <cstdio>

namespace Win32::StartupTrace {

namespace {

ULONGLONG Ticks(const FILETIME& time) {
    // Widened before the shift: a 32-bit value shifted by 32 would lose the high half.
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

void Mark(const char* what) {
    using PreciseTime = void(WINAPI*)(FILETIME*);
    // Looked up once; null before Windows 8, where the coarser clock below serves.
    static const auto precise = reinterpret_cast<PreciseTime>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemTimePreciseAsFileTime")));
    FILETIME now{}, created{}, exited{}, kernel{}, user{};
    if (precise)
        precise(&now);
    else
        GetSystemTimeAsFileTime(&now);
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    // FILETIME counts 100 ns units, so a difference of 125000 gives 12.50 ms.
    const double sinceCreation = static_cast<double>(Ticks(now) - Ticks(created)) / 10000.0;
    const double cpu = static_cast<double>(Ticks(kernel) + Ticks(user)) / 10000.0;
    std::fprintf(stderr, "startup-trace %9.2f ms (cpu %7.2f ms) %s\n", sinceCreation, cpu, what);
    std::fflush(stderr);
}

// The first code of the program that runs: everything before is the system's loading of the DLLs.
[[gnu::constructor(101)]] void FirstCode() { Mark("loaded (first static initialiser)"); }

}  // namespace Win32::StartupTrace

#endif
