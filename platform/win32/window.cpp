#include "platform/win32/window.h"

#include <stdexcept>

#include "platform/win32/native.h"

namespace Win32 {

namespace {

constexpr wchar_t MainWindowClass[] = L"TamsurinMainWindow";
constexpr wchar_t Caption[] = L"Tamsurin";
constexpr wchar_t ButtonCaption[] = L"検索(&S)";

// Gives the window the design's client area at `dpi`. The frame is first taken from the system's
// metrics for that resolution, then corrected by what the client area turned out to be (a system
// that draws the frame at another resolution than it reports, as Wine does, is then still exact).
void SizeClient(HWND window, UINT dpi, const RECT* at) {
    const int width = MulDiv(DesignClientWidth, static_cast<int>(dpi), DesignDpi);
    const int height = MulDiv(DesignClientHeight, static_cast<int>(dpi), DesignDpi);
    RECT rect{0, 0, width, height};
    AdjustWindowRectExForDpi(&rect, MainWindowStyle, FALSE, MainWindowExStyle, dpi);
    int outerWidth = rect.right - rect.left;
    int outerHeight = rect.bottom - rect.top;
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (at ? 0 : SWP_NOMOVE);
    const int left = at ? at->left : 0;
    const int top = at ? at->top : 0;
    SetWindowPos(window, nullptr, left, top, outerWidth, outerHeight, flags);
    RECT client{};
    GetClientRect(window, &client);
    if (client.right != width || client.bottom != height) {
        outerWidth += width - client.right;
        outerHeight += height - client.bottom;
        SetWindowPos(window, nullptr, left, top, outerWidth, outerHeight, flags);
    }
}

HICON LoadAppIcon(HINSTANCE instance, int metric, UINT dpi) {
    const int size = GetSystemMetricsForDpi(metric, dpi);
    return static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, size, size, 0));
}

}  // namespace

MainWindow::MainWindow(Application& application) : App(application) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = App.Instance();
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = MainWindowClass;
    windowClass.hIcon = LoadIconW(App.Instance(), L"MAINICON");
    RegisterClassExW(&windowClass);  // found registered when a second window is built in one process

    // The form's own font before the creation event replaces its face: the system's message font
    // at the design resolution.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, DesignDpi)) {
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
    Window = CreateWindowExW(MainWindowExStyle, MainWindowClass, Caption, MainWindowStyle, work.left, work.top,
                             DesignClientWidth, DesignClientHeight, nullptr, nullptr, App.Instance(), this);
    if (!Window) throw std::runtime_error("the main window could not be created");
    CurrentDpi = GetDpiForWindow(Window);
    if (CurrentDpi == 0) CurrentDpi = DesignDpi;
    Resize(nullptr);

    // Created in tab order (the order of the window list is the dialog manager's tab order), each
    // in its place. They keep the system's font until the creation event gives the form its face:
    // the window is not shown before, and each font realised costs start-up time.
    const FontSource& fonts = *this;
    const Placement places = Place();
    MemoControlPtr = std::make_unique<Memo>(Window, MemoId, places.Memo, fonts);
    ButtonControlPtr = std::make_unique<Button>(Window, ButtonId, places.Button, ButtonCaption, fonts);
    ListControlPtr = std::make_unique<TickList>(Window, ListId, places.List, fonts);
    ListControlPtr->FitColumn();

    BigIcon = LoadAppIcon(App.Instance(), SM_CXICON, CurrentDpi);
    SmallIcon = LoadAppIcon(App.Instance(), SM_CXSMICON, CurrentDpi);
    if (BigIcon) SendMessageW(Window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(BigIcon));
    if (SmallIcon) SendMessageW(Window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(SmallIcon));
    App.SetMainWindow(Window);
}

MainWindow::~MainWindow() {
    App.SetMainWindow(nullptr);
    if (Window) {
        SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
        DestroyWindow(Window);
    }
    if (BigIcon) DestroyIcon(BigIcon);
    if (SmallIcon) DestroyIcon(SmallIcon);
}

void MainWindow::Resize(const RECT* at) {
    Sizing = true;
    SizeClient(Window, CurrentDpi, at);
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
    RefreshFonts();  // the controls that still follow the form's font
}

void MainWindow::RefreshFonts() {
    MemoControlPtr->FontState().Refresh();
    ButtonControlPtr->FontState().Refresh();
    ListControlPtr->FontState().Refresh();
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
    for (const auto& [control, at] : {std::pair{MemoControlPtr->Handle(), places.Memo},
                                      std::pair{ListControlPtr->Handle(), places.List},
                                      std::pair{ButtonControlPtr->Handle(), places.Button}})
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
    const int left = std::max<int>(work.left, work.left + (work.right - work.left) / 2 - width / 2);
    const int top = std::max<int>(work.top, work.top + (work.bottom - work.top) / 2 - height / 2);
    SetWindowPos(Window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(Window, SW_SHOWNORMAL);
    SetForegroundWindow(Window);
    SetFocus(MemoControlPtr->Handle());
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
    return self->Handle(message, wParam, lParam);
}

LRESULT MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (id == MemoId && code == EN_CHANGE) {
            App.Dispatch([this] { MemoControlPtr->Changed(); });
        } else if (id == ButtonId && code == BN_CLICKED) {
            App.Dispatch([this] { ButtonControlPtr->Clicked(); });
        } else if (id == IDOK && GetFocus() == ButtonControlPtr->Handle()) {
            // The dialog manager's Enter: a press only when the button has the focus. The button
            // is never the default one, so Enter anywhere else presses nothing.
            App.Dispatch([this] { ButtonControlPtr->Clicked(); });
        }
        return 0;  // IDCANCEL (Esc) does nothing
    }
    case WM_CLOSE:
        // The close request: the close query, then a quit request; the window stays.
        if (OnClose) App.Dispatch(OnClose);
        return 0;
    case WM_QUERYENDSESSION: {
        bool consent = false;  // a failed close query refuses, so the list is not lost
        if (OnQueryEndSession) App.Dispatch([this, &consent] { consent = OnQueryEndSession(); });
        else consent = true;
        return consent ? TRUE : FALSE;
    }
    case WM_ENDSESSION:
        if (wParam) ExitProcess(0);  // the session ends: the list was written at the query
        return 0;
    case WM_DPICHANGED: {
        CurrentDpi = HIWORD(wParam);
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        Resize(suggested);
        RefreshFonts();
        Layout();
        return 0;
    }
    case WM_GETMINMAXINFO:
        // The frame already has no sizing border and no maximise box; this also holds the size
        // where a window manager offers them anyway (as X window managers may under Wine).
        if (!Sizing && FixedSize.cx > 0) {
            auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
            limits->ptMinTrackSize = limits->ptMaxTrackSize = limits->ptMaxSize = {FixedSize.cx, FixedSize.cy};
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
            SetFocus(LastFocus && IsWindow(LastFocus) ? LastFocus : MemoControlPtr->Handle());
        }
        return 0;
    case WM_SETFOCUS:
        SetFocus(LastFocus && IsWindow(LastFocus) ? LastFocus : MemoControlPtr->Handle());
        return 0;
    default:
        return DefWindowProcW(Window, message, wParam, lParam);
    }
}

}  // namespace Win32
