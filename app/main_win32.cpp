// The Windows program's entry: no arguments are read, and the process ends with exit code 0.

#include <windows.h>

#include <exception>

#include "platform/win32/toolkit.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    try {
        Win32::Program program(instance);
        program.Run();
    } catch (const std::exception&) {
        // Only when COM or the windows themselves cannot be had: there is no window to go on with.
        MessageBoxW(nullptr, L"The window could not be created.", L"Tamsurin", MB_OK | MB_ICONERROR);
        return 1;
    }
    return 0;  // the window, the application object and COM are gone by now
}
