#pragma once
// The main window: built in code from the window's description (caption "Tamsurin", client
// 694 x 270 at 96 dpi, fixed single border, minimise and close only, button-face background) with
// its three controls stacked from the top: MemoClip (rows 0-144), ListBoxSearch (145-244),
// BtnExecute (245-269); tab order text box, button, list. Scaled to its monitor's resolution when
// built and on WM_DPICHANGED; one font per distinct font and resolution, shared by the controls.
// Hidden labels before the text box and the list give them their accessible names. It forwards
// the close request, the end-of-session query and the session's end to the window's logic and
// never destroys itself.

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <type_traits>
#include <vector>

#include "app/formdesign.h"
#include "ports/toolkit.h"
#include "ui/win32/application.h"
#include "ui/win32/controls.h"

namespace Win32 {

// The design (app/formdesign.h): sizes in pixels at 96 dpi.
inline constexpr int DesignDpi = FormDesign::Dpi;
inline constexpr int DesignClientWidth = FormDesign::ClientWidth;
inline constexpr int DesignClientHeight = FormDesign::ClientHeight;
inline constexpr int DesignListHeight = FormDesign::ListHeight;
inline constexpr int DesignButtonHeight = FormDesign::ButtonHeight;
inline constexpr DWORD MainWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
inline constexpr DWORD MainWindowExStyle = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;

// The program's texts as Win32 takes them (wchar_t is UTF-16 here).
inline const wchar_t* WideText(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}

// The accessible names of the text box and the list (screen readers say them).
inline const wchar_t* const MemoName = WideText(FormTexts::MemoName);
inline const wchar_t* const ListName = WideText(FormTexts::ListName);

// Control identifiers: none is IDOK or IDCANCEL, so the dialog manager's Enter and Esc press
// nothing.
enum ControlId : int { MemoId = 101, ButtonId = 102, ListId = 103 };

class MainWindow : public FormPort, private FontSource {
  public:
    // Builds the window (hidden) and its controls on the primary monitor.
    explicit MainWindow(Application& application);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // FormPort
    MemoControl& MemoClip() override { return *MemoControlPtr; }
    TickListControl& ListBoxSearch() override { return *ListControlPtr; }
    ButtonControl& BtnExecute() override { return *ButtonControlPtr; }
    void SetFontFace(const std::u16string& face) override;

    // The end of the creation: from here on the controls show the fonts the creation event asked
    // for (built once, not at every step of the event), and every later change shows at once.
    void RealiseFonts();

    HWND Hwnd() const { return Window; }
    Memo& MemoWindow() { return *MemoControlPtr; }
    TickList& ListWindow() { return *ListControlPtr; }
    Button& ButtonWindow() { return *ButtonControlPtr; }

    // The close request (WM_CLOSE from the frame, the system menu, Alt+F4, the taskbar, or the
    // application window); set by whoever holds the window's logic.
    std::function<void()> OnClose;
    // The session ends (WM_ENDSESSION with TRUE): the last save before the process ends, never
    // asking. It calls `saving` just before a save begins (only when one does): the system is
    // told why the session waits while it runs. It returns why tick changes could not be saved,
    // where some could not: the system is told that too, for LostTicksShownMs. The query
    // (WM_QUERYENDSESSION) is answered yes at once, by the window itself. From the session's end
    // on, no input is acted on: its save answers only sent messages, and presses do nothing.
    std::function<std::optional<std::u16string>(const std::function<void()>& saving)> OnEndSession;
    static constexpr DWORD LostTicksShownMs = 6000;
    // After the session's save: whether the launches under way ended within the time given.
    std::function<bool(DWORD milliseconds)> LaunchesEnded;
    static constexpr DWORD SessionLaunchWaitMs = 1000;

    // How the process ends with the session (ExitProcess; without DLL detach, TerminateProcess,
    // while the launch thread may still be inside the shell), and how the system hears why it must
    // wait meanwhile (its screen of programs that hold the end shows the reason); tests replace
    // them.
    static inline void(WINAPI* EndProcess)(UINT code) = ::ExitProcess;
    static void WINAPI TerminateThisProcess(UINT code) {
        TerminateProcess(GetCurrentProcess(), code);
    }
    static inline void(WINAPI* EndProcessWithoutDetach)(UINT code) = TerminateThisProcess;
    static inline BOOL(WINAPI* BlockReasonCreate)(HWND window,
                                                  LPCWSTR reason) = ::ShutdownBlockReasonCreate;
    static inline BOOL(WINAPI* BlockReasonDestroy)(HWND window) = ::ShutdownBlockReasonDestroy;
    // How the session's end is held while the system shows why (answering sent messages only).
    static void HoldWhileAnsweringSent(DWORD milliseconds);
    static inline void (*HoldSessionEnd)(DWORD milliseconds) = HoldWhileAnsweringSent;

    // Whether the window shows that its close is saving (caption and wait cursor).
    bool ShowsSaving() const { return SavingShown; }
    // Destroys the window now (the program's end, before it waits for its launches); the object
    // stays, holding no window.
    void Dismiss();

    // The first showing: centred in the primary monitor's work area, made visible and activated,
    // the focus on the text box.
    void ShowCentred();

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // FontSource
    LOGFONTW FormFont() const override { return FormLogFont; }
    void FontsChanged() override;

    struct Placement {
        RECT Memo, List, Button;
    };
    Placement Place() const;
    void Layout();
    // Gives the window the design's client area at the current resolution (at `at`, when given)
    // and keeps that outer size as the only one the window takes.
    void Resize(const RECT* at);
    // Builds the fonts the controls want at the current resolution and hands them over.
    void ApplyFonts();
    void LoadIcons();
    int Scale(int designPixels) const;
    // Shows (or takes back) that a close is saving: the caption and the wait cursor.
    void ShowSaving(bool shown);

    Application& App;
    HWND Window = nullptr;
    UINT CurrentDpi = DesignDpi;
    LOGFONTW FormLogFont{};
    std::unique_ptr<Memo> MemoControlPtr;
    std::unique_ptr<Button> ButtonControlPtr;
    std::unique_ptr<TickList> ListControlPtr;
    // The fonts in use, one per distinct description: built at the creation's end and again at a
    // change of resolution.
    std::vector<std::pair<LOGFONTW, Font>> Fonts;
    bool FontsRealised = false;
    // The icons the window shows, destroyed when it no longer uses them (after a replacement, or
    // once the window is gone: members go after the destructor's body).
    struct IconDeleter {
        void operator()(HICON icon) const { DestroyIcon(icon); }
    };
    using Icon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;
    Icon BigIcon;
    Icon SmallIcon;
    HWND LastFocus = nullptr;
    SIZE FixedSize{0, 0};
    bool Sizing = false;
    bool InClose = false;
    bool EndingSession = false;            // from WM_ENDSESSION on: the process ends, no press goes
    std::atomic<bool> SavingShown{false};  // read by tests from another thread
};

}  // namespace Win32
