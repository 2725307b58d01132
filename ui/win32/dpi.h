#pragma once
// The resolution functions of the window, taken from user32 at run time. The per-monitor ones
// (GetDpiForWindow, AdjustWindowRectExForDpi, GetSystemMetricsForDpi, SystemParametersInfoForDpi)
// arrived with Windows 10 version 1607; a program that imported them would not even load on the
// earlier systems its manifest names. Where they are missing, each call answers as the system does
// at its one resolution: the system's DPI for the window, frames and metrics of that DPI, metrics
// and fonts scaled from it to the DPI asked for.

#include <windows.h>

namespace Win32::Dpi {

// The DPI of the monitor that shows `window` (per-monitor systems) or the system's DPI.
UINT ForWindow(HWND window);
// The system's DPI (the screen's logical pixels per inch).
UINT System();
// The outer rectangle for client rectangle `rect` with this style at `dpi`.
bool AdjustWindowRect(RECT& rect, DWORD style, DWORD exStyle, UINT dpi);
// GetSystemMetrics at `dpi`.
int SystemMetric(int index, UINT dpi);
// The non-client metrics (fonts and sizes) at `dpi`. Without the per-monitor function only the
// fonts are rescaled to `dpi`; the sizes stay those of the system's DPI.
bool NonClientMetrics(NONCLIENTMETRICSW& metrics, UINT dpi);

// True while the per-monitor functions are in use (found, and not held back for a test).
bool PerMonitor();
// For tests: answer through the fallbacks, as on a system without the per-monitor functions.
void ForceSystemFallback(bool force);

}  // namespace Win32::Dpi
