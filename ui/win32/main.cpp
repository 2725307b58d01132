// The Windows program's entry: no arguments are read. The process ends with exit code 0, or with
// one of the codes of application.h when the program cannot run at all.

#include <windows.h>

#include "ui/win32/program.h"
#include "ui/win32/trace.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    Win32::StartupTrace::Mark("entry");
    return Win32::RunProgram(
        instance);  // the window, the application object and COM are gone by now
}
