#pragma once
// The application object of the Win32 front end: COM for the UI thread, a hidden top-level window
// of its own (no taskbar button) that owns the clipboard and the shell requests, the program's
// message boxes, the standard error box and the message loop.

#include <windows.h>

#include <functional>
#include <string>

#include "ports/toolkit.h"

namespace Win32 {

// The process's exit codes: 0 at every ordinary end (the quit request's code); these two only when
// the program could not run at all.
inline constexpr int ExitStartFailed = 1;  // COM or the windows could not be had at start
inline constexpr int ExitLoopFailed = 2;   // the system's message retrieval failed

// The message box behind every box the program shows; tests replace it to answer or record boxes.
using MessageBoxFunction = int(WINAPI*)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags);

class Application : public ApplicationPort {
  public:
    // Initialises COM as a single-threaded apartment on this thread (kept until destruction), then
    // builds the hidden application window. Throws a Failure with the system's text when either
    // fails.
    explicit Application(HINSTANCE instance);
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // ApplicationPort
    // The box kinds as MessageBoxW's flags: MB_OK | MB_ICONERROR, MB_OK | MB_ICONINFORMATION,
    // MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2.
    BoxAnswer MessageBox(const std::u16string& text, const std::u16string& caption,
                         BoxKind kind) override;
    void Terminate() override;
    std::u16string MenuFontFace() const override;

    HINSTANCE Instance() const { return InstanceHandle; }
    // The hidden application window: the owner for the clipboard and the shell.
    HWND Hwnd() const { return Window; }
    // The title of the standard error box: the executable's name without its extension.
    const std::wstring& Title() const { return TitleText; }

    // Runs one event handler: a Failure (or any other exception) that leaves it is shown in the
    // standard error box, and the caller goes on; running out of memory is said in
    // OutOfMemoryMessage under the title "Tamsurin". True when the handler returned normally.
    bool Dispatch(const std::function<void()>& handler);
    // The standard error box: error icon, OK, the message, the application title.
    void ShowError(const std::u16string& message);

    // Where a close message sent to the application window goes: the main window's close request.
    // While it exists, the main window also owns every box of the program (modal to it, with its
    // taskbar button, in Alt+Tab), whatever window is active.
    void SetMainWindow(HWND main) { MainWindow = main; }
    // The owner of the program's boxes: the main window while it exists, else the application
    // window.
    HWND BoxOwner() const;
    // Called before every box the program shows (the main window takes back its "saving" display).
    std::function<void()> BeforeBox;
    // The message loop until a quit request; keyboard navigation through the main window's dialog
    // manager (Tab, access keys). Returns the quit request's code, or ExitLoopFailed when the
    // system cannot deliver messages.
    int Run();
    // One message of the loop, as Run delivers it (tests pump with it).
    void Deliver(MSG& message);
    // While the list's lock is waited for: every message pending is delivered, so the windows
    // paint and take input. A quit request is left pending for the loop that ends the program, and
    // then false: nothing more is delivered in that wait.
    bool PumpWhileWaiting();

    // Every box of the process goes through this (static: the creation event may show one before
    // the caller could reach the object).
    static inline MessageBoxFunction MessageBoxHook = ::MessageBoxW;

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND OwnerForBox();

    HINSTANCE InstanceHandle;
    bool ComInitialised = false;
    HWND Window = nullptr;
    HWND MainWindow = nullptr;
    std::wstring TitleText;
};

}  // namespace Win32
