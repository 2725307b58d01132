#pragma once
// The Win32 program put together: the application object, the clipboard and shell over its window,
// the main window and the window's logic on top. The program entry and the front end's tests build
// the same thing; tests give the list file a directory of their own.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "app/mainform.h"
#include "ui/win32/application.h"
#include "os/win32/clipboard.h"
#include "os/win32/shell.h"
#include "ui/win32/window.h"
#include "searchlist/searchlist.h"

namespace Win32 {

// The program entry's work: builds the program and runs it. When it cannot start (COM or its
// windows cannot be had) it says so in a box of its own and returns ExitStartFailed; otherwise the
// loop's exit code.
int RunProgram(HINSTANCE instance, std::function<ListPlaces()> places = SystemListPlaces);

class Program {
  public:
    // Start-up steps up to the creation event: COM and the application window, then the main window
    // with its controls (hidden), then FormCreate, then the controls' fonts. A failure in
    // FormCreate is shown in the standard error box and the window stays created.
    explicit Program(HINSTANCE instance, std::function<ListPlaces()> places = SystemListPlaces);
    // The end: the window goes, then the launches under way are waited for (bounded; see the
    // definition).
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The first showing: FormShow before the window is visible (a failure there skips the rest of
    // it and is shown in the standard error box), then centred, made visible, focus on the text
    // box.
    void Show();
    // The message loop until the quit request.
    int Loop();
    // Show, then Loop.
    int Run();

    // The application services: the application window that owns the boxes, COM, the loop.
    Win32::Application Services;
    // The system's clipboard and shell, over the application window.
    Win32::Clipboard SystemClipboard;
    Win32::Shell SystemShell;
    // The main window on the screen, and the window's logic that drives it.
    Win32::MainWindow View;
    TMainForm Logic;
};

}  // namespace Win32
