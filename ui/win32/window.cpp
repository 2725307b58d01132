#include "ui/win32/window.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "app/centring.h"
#include "ports/failure.h"
#include "ui/win32/dpi.h"
#include "os/win32/lockwait.h"
#include "os/win32/native.h"
#include "ui/win32/trace.h"

namespace Win32 {

namespace {

constexpr wchar_t MainWindowClass[] = L"TamsurinMainWindow";
const wchar_t* const Caption = WideText(FormTexts::Title);
const wchar_t* const ButtonCaption = WideText(FormTexts::ButtonCaption);
const wchar_t* const SavingReasonText = WideText(FormTexts::SavingReason);
// The caption while a close has waited for its save a moment (the list's lock held elsewhere).
const wchar_t* const SavingCaption = WideText(FormTexts::SavingTitle);
constexpr UINT_PTR SavingTimer = 1;
// A close that waits this long shows that it is saving; a save that goes at once shows nothing.
constexpr UINT SavingShowDelayMs = 150;
// What the system's screen of programs holding the session's end says when tick changes could not
// be saved, before the reason.
constexpr char16_t TicksLostReason[] = u"チェックの変更を保存できませんでした。";
// The longest reason the system takes (MAX_STR_BLOCKREASON, with its NUL).
constexpr size_t BlockReasonLength = 255;

// The design's client area at `dpi`.
SIZE DesignClient(UINT dpi) {
    return {MulDiv(DesignClientWidth, static_cast<int>(dpi), DesignDpi),
            MulDiv(DesignClientHeight, static_cast<int>(dpi), DesignDpi)};
}

// The outer size that gives the design's client area at `dpi`.
SIZE OuterSize(UINT dpi) {
    const SIZE client = DesignClient(dpi);
    RECT rect{0, 0, client.cx, client.cy};
    Dpi::AdjustWindowRect(rect, MainWindowStyle, MainWindowExStyle, dpi);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

// Gives the window the outer size `size` (at `at`, when given), then corrects it by what the client
// area turned out to be: a system that draws the frame at another resolution than it reports, as
// Wine does, still gets the design's client area exactly.
void SizeClient(HWND window, UINT dpi, SIZE size, const RECT* at) {
    const auto [width, height] = DesignClient(dpi);
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (at ? 0 : SWP_NOMOVE);
    const int left = at ? at->left : 0;
    const int top = at ? at->top : 0;
    SetWindowPos(window, nullptr, left, top, size.cx, size.cy, flags);
    RECT client{};
    GetClientRect(window, &client);
    if (client.right != width || client.bottom != height) {
        size.cx += width - client.right;
        size.cy += height - client.bottom;
        SetWindowPos(window, nullptr, left, top, size.cx, size.cy, flags);
    }
}

HICON LoadAppIcon(HINSTANCE instance, int metric, UINT dpi) {
    const int size = Dpi::SystemMetric(metric, dpi);
    return static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, size, size, 0));
}

bool SameFont(const LOGFONTW& a, const LOGFONTW& b) {
    return a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth && a.lfEscapement == b.lfEscapement &&
           a.lfOrientation == b.lfOrientation && a.lfWeight == b.lfWeight &&
           a.lfItalic == b.lfItalic && a.lfUnderline == b.lfUnderline &&
           a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet &&
           a.lfOutPrecision == b.lfOutPrecision && a.lfClipPrecision == b.lfClipPrecision &&
           a.lfQuality == b.lfQuality && a.lfPitchAndFamily == b.lfPitchAndFamily &&
           wcsncmp(a.lfFaceName, b.lfFaceName, LF_FACESIZE) == 0;
}

// The system's reason for tick changes lost with the session: the lead and the failure's first
// line, within the length the system takes, never ending inside a surrogate pair.
std::wstring TicksLostText(const std::u16string& reasons) {
    std::u16string text = TicksLostReason + reasons.substr(0, reasons.find(u'\n'));
    if (text.size() > BlockReasonLength) {
        text.resize(BlockReasonLength);
        if (text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
    }
    return Wide(text);
}

// While it lives, the system is told why the window holds the session's end.
class SavingReason {
  public:
    explicit SavingReason(HWND window, const wchar_t* reason = SavingReasonText) : Window(window) {
        Given = MainWindow::BlockReasonCreate(Window, reason) != FALSE;
    }
    ~SavingReason() {
        if (Given) MainWindow::BlockReasonDestroy(Window);
    }
    SavingReason(const SavingReason&) = delete;
    SavingReason& operator=(const SavingReason&) = delete;

  private:
    HWND Window;
    bool Given = false;
};

}  // namespace

MainWindow::MainWindow(Application& application) : App(application) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = App.Instance();
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = MainWindowClass;
    // No class icon: the window gets the icons of its resolution (LoadIcons), and each icon loaded
    // costs start-up time.
    RegisterClassExW(
        &windowClass);  // found registered when a second window is built in one process

    // The form's own font before the creation event replaces its face: the system's message font
    // at the design resolution.
    NONCLIENTMETRICSW metrics{};
    if (Dpi::NonClientMetrics(metrics, DesignDpi)) {
        FormLogFont = metrics.lfMessageFont;
    } else {
        FormLogFont.lfHeight = -11;
        FormLogFont.lfCharSet = DEFAULT_CHARSET;
        wcscpy_s(FormLogFont.lfFaceName, L"Tahoma");
    }

    // Built on the primary monitor's work area, so that it takes that monitor's resolution; it is
    // sized for it right after and placed when first shown.
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    Window = CreateWindowExW(MainWindowExStyle, MainWindowClass, Caption, MainWindowStyle,
                             work.left, work.top, DesignClientWidth, DesignClientHeight, nullptr,
                             nullptr, App.Instance(), this);
    if (!Window) throw Failure(ErrorText(GetLastError()));
    StartupTrace::Mark("main window");
    CurrentDpi = Dpi::ForWindow(Window);
    Resize(nullptr);

    // Created in tab order (the order of the window list is the dialog manager's tab order), each
    // in its place, each unlabelled one after its hidden label. They keep the system's font until
    // the creation has ended: the window is not shown before, and each font realised costs
    // start-up time.
    FontSource& fonts = *this;
    const Placement places = Place();
    MakeHiddenLabel(Window, MemoName);
    MemoControlPtr = std::make_unique<Memo>(Window, MemoId, places.Memo, fonts);
    ButtonControlPtr =
        std::make_unique<Button>(Window, ButtonId, places.Button, ButtonCaption, fonts);
    MakeHiddenLabel(Window, ListName);
    ListControlPtr = std::make_unique<TickList>(Window, ListId, places.List, ListName, fonts);
    // The list view's own tick boxes are of the system's resolution; a window that starts on a
    // monitor of another gets them at its own.
    if (CurrentDpi != Dpi::System()) ListControlPtr->MakeTickImages(CurrentDpi);
    StartupTrace::Mark("controls");

    LoadIcons();
    StartupTrace::Mark("icons");
    App.SetMainWindow(Window);
    // A box that comes during a close (the save failed) ends the close's wait: the window shows
    // its own caption again above it.
    App.BeforeBox = [this] { ShowSaving(false); };
}

void MainWindow::ShowSaving(bool shown) {
    if (!Window) return;
    KillTimer(Window, SavingTimer);
    if (SavingShown == shown) return;
    SavingShown = shown;
    SetWindowTextW(Window, shown ? SavingCaption : Caption);
    // The cursor changes at once where it is over the window, not only at the next move.
    POINT at{};
    RECT frame{};
    if (GetCursorPos(&at) && GetWindowRect(Window, &frame) && PtInRect(&frame, at))
        SetCursor(LoadCursorW(nullptr, shown ? IDC_WAIT : IDC_ARROW));
}

void MainWindow::HoldWhileAnsweringSent(DWORD milliseconds) {
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    for (ULONGLONG now = GetTickCount64(); now < deadline; now = GetTickCount64()) {
        if (MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now),
                                        QS_SENDMESSAGE, MWMO_INPUTAVAILABLE) == WAIT_OBJECT_0) {
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
    }
}

void MainWindow::Dismiss() {
    App.BeforeBox = nullptr;
    App.SetMainWindow(nullptr);
    if (Window) {
        SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
        DestroyWindow(Window);
        Window = nullptr;
    }
}

void MainWindow::LoadIcons() {
    // The sizes of this resolution, picked from the icon's images by the system; the old ones go
    // once the window no longer uses them.
    for (auto [which, metric, held] : {std::tuple{ICON_BIG, SM_CXICON, &BigIcon},
                                       std::tuple{ICON_SMALL, SM_CXSMICON, &SmallIcon}}) {
        const HICON icon = LoadAppIcon(App.Instance(), metric, CurrentDpi);
        if (!icon) continue;  // keeps the one it has
        SendMessageW(Window, WM_SETICON, static_cast<WPARAM>(which),
                     reinterpret_cast<LPARAM>(icon));
        held->reset(icon);
    }
}

MainWindow::~MainWindow() { Dismiss(); }

void MainWindow::Resize(const RECT* at) {
    Sizing = true;
    // A suggested rectangle (from the system, after it asked WM_GETDPISCALEDSIZE) is taken as it
    // is.
    const SIZE size = at ? SIZE{at->right - at->left, at->bottom - at->top} : OuterSize(CurrentDpi);
    SizeClient(Window, CurrentDpi, size, at);
    Sizing = false;
    RECT frame{};
    GetWindowRect(Window, &frame);
    FixedSize = {frame.right - frame.left, frame.bottom - frame.top};
}

int MainWindow::Scale(int designPixels) const {
    return MulDiv(designPixels, static_cast<int>(CurrentDpi), DesignDpi);
}

void MainWindow::SetFontFace(const std::u16string& face) {
    if (!face.empty() && face.size() < LF_FACESIZE) {  // no face reported: keep the form's
        const std::wstring wide = Wide(face);
        wcscpy_s(FormLogFont.lfFaceName, wide.c_str());
    }
    FontsChanged();  // the controls that still follow the form's font
}

void MainWindow::FontsChanged() {
    if (FontsRealised) ApplyFonts();
}

void MainWindow::RealiseFonts() {
    FontsRealised = true;
    ApplyFonts();
}

void MainWindow::ApplyFonts() {
    // One font per distinct description: the three controls of this window all want the same one.
    std::vector<std::pair<LOGFONTW, Font>> kept;
    const auto take = [&](auto matches) -> HFONT {
        for (auto& entry : kept)
            if (matches(entry)) return entry.second.get();
        for (auto& entry : Fonts)  // one built before that is still right
            if (entry.second && matches(entry)) {
                kept.push_back(std::move(entry));
                return kept.back().second.get();
            }
        return nullptr;
    };
    for (const auto& [control, wanted] :
         {std::pair{MemoControlPtr->Hwnd(), MemoControlPtr->FontState().Wanted(CurrentDpi)},
          std::pair{ListControlPtr->Hwnd(), ListControlPtr->FontState().Wanted(CurrentDpi)},
          std::pair{ButtonControlPtr->Hwnd(), ButtonControlPtr->FontState().Wanted(CurrentDpi)}}) {
        const auto current = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
        HFONT font = take([&](const auto& entry) { return SameFont(entry.first, wanted); });
        if (!font) {
            Font fresh(CreateFontIndirectW(&wanted));
            if (!fresh) {
                take([&](const auto& entry) {
                    return entry.second.get() == current;
                });  // keeps its font
                continue;
            }
            font = fresh.get();
            kept.emplace_back(wanted, std::move(fresh));
        }
        if (font != current)
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    Fonts = std::move(kept);  // the others only now, once no control uses them
    ListControlPtr->FitColumn();
}

// Every control spans the client width; the two bottom-aligned ones stack up from the bottom edge
// (button lowest) and the text box takes the rest.
MainWindow::Placement MainWindow::Place() const {
    RECT client{};
    GetClientRect(Window, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    const int buttonTop = height - Scale(DesignButtonHeight);
    const int listTop = std::max(0, buttonTop - Scale(DesignListHeight));
    return {{0, 0, width, listTop}, {0, listTop, width, buttonTop}, {0, buttonTop, width, height}};
}

void MainWindow::Layout() {
    const Placement places = Place();
    HDWP positions = BeginDeferWindowPos(3);
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    for (const auto& [control, at] : {std::pair{MemoControlPtr->Hwnd(), places.Memo},
                                      std::pair{ListControlPtr->Hwnd(), places.List},
                                      std::pair{ButtonControlPtr->Hwnd(), places.Button}})
        positions = DeferWindowPos(positions, control, nullptr, at.left, at.top, at.right - at.left,
                                   at.bottom - at.top, flags);
    EndDeferWindowPos(positions);
    ListControlPtr->FitColumn();
}

void MainWindow::ShowCentred() {
    // The primary monitor's work area; each half truncated, never left of or above the area.
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT frame{};
    GetWindowRect(Window, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int left = CentredStart(work.left, work.right - work.left, width);
    const int top = CentredStart(work.top, work.bottom - work.top, height);
    SetWindowPos(Window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ListControlPtr->Fill();
    StartupTrace::Mark("list filled");
    ShowWindow(Window, SW_SHOWNORMAL);
    StartupTrace::Mark("shown");
    SetForegroundWindow(Window);
    SetFocus(MemoControlPtr->Hwnd());
}

LRESULT CALLBACK MainWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* self = static_cast<MainWindow*>(create->lpCreateParams);
        self->Window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self || !self->ListControlPtr) return DefWindowProcW(window, message, wParam, lParam);
    return self->OnMessage(message, wParam, lParam);
}

LRESULT MainWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            const int code = HIWORD(wParam);
            if (EndingSession && id != MemoId) return 0;  // the process ends: no press goes
            if (id == MemoId && code == EN_CHANGE) {
                App.Dispatch([this] { MemoControlPtr->Changed(); });
            } else if (id == ButtonId && code == BN_CLICKED) {
                App.Dispatch([this] { ButtonControlPtr->Clicked(); });
            } else if (id == IDOK && GetFocus() == ButtonControlPtr->Hwnd()) {
                // The dialog manager's Enter: a press only when the button has the focus. The
                // button is never the default one, so Enter anywhere else presses nothing.
                App.Dispatch([this] { ButtonControlPtr->Clicked(); });
            }
            return 0;  // IDCANCEL (Esc) does nothing
        }
        case WM_CLOSE:
            // The close request: the close query, then a quit request; the window stays. A close
            // request while one is under way (Alt+F4 or the close button pressed again during
            // its wait) goes to the logic, which takes it as that same close, and changes nothing
            // here. A close that waits (the list's lock held elsewhere, at most 10 s while the
            // window keeps answering) shows it after a moment: the caption says that it is saving,
            // the cursor waits.
            if (!OnClose) return 0;
            if (InClose) {
                App.Dispatch(OnClose);
                return 0;
            }
            InClose = true;
            SetTimer(Window, SavingTimer, SavingShowDelayMs, nullptr);
            App.Dispatch(OnClose);
            InClose = false;
            ShowSaving(false);
            return 0;
        case WM_TIMER:
            if (wParam == SavingTimer) {
                KillTimer(Window, SavingTimer);
                if (InClose) ShowSaving(true);
                return 0;
            }
            return DefWindowProcW(Window, message, wParam, lParam);
        case WM_SETCURSOR:
            if (SavingShown) {
                SetCursor(LoadCursorW(nullptr, IDC_WAIT));
                return TRUE;
            }
            return DefWindowProcW(Window, message, wParam, lParam);
        case WM_QUERYENDSESSION:
            // Answered at once, and always yes: the save is made at WM_ENDSESSION, and no question
            // is put while the session ends (Microsoft's "Application Shutdown Changes in Windows
            // Vista": a program that needs time says why with ShutdownBlockReasonCreate, and
            // only while it really needs it).
            return TRUE;
        case WM_ENDSESSION:
            // The session ends: a forced log-off sends no query first, and after one the user may
            // still have changed a tick. The list is saved without a question (nobody is there to
            // answer it: the system covers the screen, and ends the process once this returns),
            // the system told why the session waits only while that save runs. Then the process
            // ends: through ExitProcess once the launch thread is out of the shell, else without
            // the DLLs' detach, which could deadlock on the loader lock that thread may hold.
            // The save answers only sent messages meanwhile: input posted then (a press, a key) is
            // never acted on, and a close request sent then joins this save (the window's logic).
            // Where the session's end comes while a close waits for the list's lock, its save
            // waits no longer than that close would have. Tick changes that could not be saved
            // are not lost unsaid: the system's screen shows why, for a moment.
            if (wParam) {
                EndingSession = true;
                std::optional<std::u16string> lost;
                {
                    const LockWaitAnswersSentOnly sentOnly;
                    std::optional<SavingReason> reason;
                    try {
                        if (OnEndSession)
                            lost = OnEndSession([&] {
                                if (!reason) reason.emplace(Window);
                            });
                    } catch (...) {
                        // Nothing more can be told: the session ends whatever the save did.
                    }
                }
                if (lost) {
                    const std::wstring text = TicksLostText(*lost);
                    const SavingReason told(Window, text.c_str());
                    HoldSessionEnd(LostTicksShownMs);
                }
                const bool launchesEnded = !LaunchesEnded || LaunchesEnded(SessionLaunchWaitMs);
                (launchesEnded ? EndProcess : EndProcessWithoutDetach)(0);
            }
            return 0;
        case WM_GETDPISCALEDSIZE: {
            // The size the window takes at the new resolution, so that the rectangle the system
            // then suggests is the one WM_DPICHANGED keeps (no bounce when dragged across
            // monitors).
            auto* size = reinterpret_cast<SIZE*>(lParam);
            *size = OuterSize(static_cast<UINT>(wParam));
            return TRUE;
        }
        case WM_DPICHANGED: {
            CurrentDpi = HIWORD(wParam);
            Resize(reinterpret_cast<const RECT*>(lParam));
            ApplyFonts();
            ListControlPtr->MakeTickImages(CurrentDpi);
            LoadIcons();
            Layout();
            return 0;
        }
        case WM_GETMINMAXINFO:
            // The frame already has no sizing border and no maximise box; this also holds the size
            // where a window manager offers them anyway (as X window managers may under Wine).
            if (!Sizing && FixedSize.cx > 0) {
                auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
                limits->ptMinTrackSize = limits->ptMaxTrackSize =
                    limits->ptMaxSize = {FixedSize.cx, FixedSize.cy};
            }
            return 0;
        case WM_SIZE:
            if (wParam != SIZE_MINIMIZED) Layout();
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                const HWND focus = GetFocus();
                if (focus && IsChild(Window, focus)) LastFocus = focus;
            } else {
                SetFocus(LastFocus && IsWindow(LastFocus) ? LastFocus : MemoControlPtr->Hwnd());
            }
            return 0;
        case WM_SYSCOLORCHANGE:
            // Common controls learn of new system colours (a high-contrast theme switched on while
            // the program runs) only from their top-level window; without this they keep the old
            // ones.
            for (HWND child = GetWindow(Window, GW_CHILD); child;
                 child = GetWindow(child, GW_HWNDNEXT))
                SendMessageW(child, WM_SYSCOLORCHANGE, wParam, lParam);
            return 0;
        case WM_SETFOCUS:
            SetFocus(LastFocus && IsWindow(LastFocus) ? LastFocus : MemoControlPtr->Hwnd());
            return 0;
        default:
            return DefWindowProcW(Window, message, wParam, lParam);
    }
}

}  // namespace Win32
