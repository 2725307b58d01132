/*
 * Answers questions about resolution (a window's DPI, frame sizes, system metrics, the non-client
 * fonts) on systems with and without per-monitor support. The user32 functions that take a DPI are
 * looked up by name at run time, so the program still starts where they don't exist. Each query
 * asks Use() for that table; when it gets null, it takes the older system-wide call and, for
 * metrics and font heights, scales the result from System() to the requested DPI.
 */
#include "ui/win32/dpi.h"

#include <initializer_list>

namespace Win32::Dpi {

namespace {

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
using GetSystemMetricsForDpiFunction = int(WINAPI*)(int, UINT);
using SystemParametersInfoForDpiFunction = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);

struct Functions {
    GetDpiForWindowFunction GetDpiForWindow = nullptr;
    AdjustWindowRectExForDpiFunction AdjustWindowRectExForDpi = nullptr;
    GetSystemMetricsForDpiFunction GetSystemMetricsForDpi = nullptr;
    SystemParametersInfoForDpiFunction SystemParametersInfoForDpi = nullptr;
};

template <typename Function>
Function Find(HMODULE module, const char* name) {
    // GetProcAddress hands every export back as one generic function pointer type.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The lookup runs once, on the first call, and its result is kept for the life of the process. If
// a function is missing, the table comes back all null.
const Functions& Found() {
    static const Functions functions = [] {
        Functions found;
        const HMODULE user32 = GetModuleHandleW(L"user32.dll");  // loaded: the program imports it
        if (!user32) return found;
        found.GetDpiForWindow = Find<GetDpiForWindowFunction>(user32, "GetDpiForWindow");
        found.AdjustWindowRectExForDpi =
            Find<AdjustWindowRectExForDpiFunction>(user32, "AdjustWindowRectExForDpi");
        found.GetSystemMetricsForDpi =
            Find<GetSystemMetricsForDpiFunction>(user32, "GetSystemMetricsForDpi");
        found.SystemParametersInfoForDpi =
            Find<SystemParametersInfoForDpiFunction>(user32, "SystemParametersInfoForDpi");
        // All or none: a system with only some of them is no per-monitor system we know.
        if (!found.GetDpiForWindow || !found.AdjustWindowRectExForDpi ||
            !found.GetSystemMetricsForDpi || !found.SystemParametersInfoForDpi)
            found = Functions{};
        return found;
    }();
    return functions;
}

bool Forced = false;

// Testing one pointer is enough, since Found() fills all four or none. Forced is read on every
// call, so the fallback can be switched on and off after the lookup.
const Functions* Use() {
    const Functions& found = Found();
    return !Forced && found.GetDpiForWindow ? &found : nullptr;
}

// The sign survives the scaling: -12 at a system DPI of 96 becomes -18 for 144.
LONG ScaleHeight(LONG height, UINT dpi) {
    return MulDiv(height, static_cast<int>(dpi), static_cast<int>(System()));
}

}  // namespace

bool PerMonitor() { return Use() != nullptr; }

void ForceSystemFallback(bool force) { Forced = force; }

UINT System() {
    // Fixed for the session on the systems without per-monitor resolution.
    static const UINT dpi = [] {
        const HDC screen = GetDC(nullptr);
        const int logical = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
        if (screen) ReleaseDC(nullptr, screen);
        // Never 0, because the scaling here divides by this value.
        return logical > 0 ? static_cast<UINT>(logical) : 96u;
    }();
    return dpi;
}

UINT ForWindow(HWND window) {
    if (const Functions* functions = Use()) {
        const UINT dpi = functions->GetDpiForWindow(window);
        // GetDpiForWindow returns 0 for an invalid window handle.
        if (dpi != 0) return dpi;
    }
    return System();
}

bool AdjustWindowRect(RECT& rect, DWORD style, DWORD exStyle, UINT dpi) {
    if (const Functions* functions = Use())
        return functions->AdjustWindowRectExForDpi(&rect, style, FALSE, exStyle, dpi) != 0;
    // Before per-monitor version 2 the system draws every frame at its own DPI.
    return ::AdjustWindowRectEx(&rect, style, FALSE, exStyle) != 0;
}

int SystemMetric(int index, UINT dpi) {
    if (const Functions* functions = Use()) return functions->GetSystemMetricsForDpi(index, dpi);
    // MulDiv rounds to the nearest integer: a metric of 16 at 96 becomes 24 at 144.
    return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(System()));
}

bool NonClientMetrics(NONCLIENTMETRICSW& metrics, UINT dpi) {
    // The system reads the structure's size from cbSize, so it must be set before either call.
    metrics.cbSize = sizeof metrics;
    if (const Functions* functions = Use())
        return functions->SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics,
                                                     &metrics, 0, dpi) != 0;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return false;
    // Only these five font heights are converted; the structure's other measures stay at the
    // system's DPI on this path.
    for (LOGFONTW* font : {&metrics.lfCaptionFont, &metrics.lfSmCaptionFont, &metrics.lfMenuFont,
                           &metrics.lfStatusFont, &metrics.lfMessageFont})
        font->lfHeight = ScaleHeight(font->lfHeight, dpi);
    return true;
}

}  // namespace Win32::Dpi
