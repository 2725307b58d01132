#include "ui/win32/application.h"

#include <objbase.h>

#include <stdexcept>

#include "app/guardeddispatch.h"
#include "ports/failure.h"
#include "ports/files.h"
#include "os/win32/native.h"
#include "ui/win32/trace.h"

namespace Win32 {

namespace {

constexpr wchar_t ApplicationClass[] = L"TamsurinApplication";

std::wstring ExecutableTitle() {
    std::wstring path;
    try {
        path = ProgramFile();
    } catch (const Failure&) {
        return L"tamsurin";
    }
    const size_t slash = path.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos && dot > 0) name.resize(dot);
    return name;
}

bool QuitPending() {
    MSG message;
    return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0;
}

}  // namespace

Application::Application(HINSTANCE instance)
    : InstanceHandle(instance), TitleText(ExecutableTitle()) {
    // The shell calls must come from a single-threaded apartment (ShellExecuteW may use COM
    // handlers); it stays initialised for the whole run.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(com)) throw Failure(ErrorText(static_cast<DWORD>(com)));
    ComInitialised = true;
    StartupTrace::Mark("COM initialised");

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = ApplicationClass;
    RegisterClassExW(&windowClass);  // a second Application in one process finds it registered
    // Top-level, never shown, a tool window: no taskbar button.
    Window = CreateWindowExW(WS_EX_TOOLWINDOW, ApplicationClass, TitleText.c_str(), WS_POPUP, 0, 0,
                             0, 0, nullptr, nullptr, instance, this);
    if (!Window) {
        const DWORD error = GetLastError();
        CoUninitialize();
        throw Failure(ErrorText(error));
    }
    StartupTrace::Mark("application window");
    Platform::SetListFileLockPump([this] { return PumpWhileWaiting(); });
}

Application::~Application() {
    Platform::SetListFileLockPump(nullptr);
    if (Window) DestroyWindow(Window);
    if (ComInitialised) CoUninitialize();
}

LRESULT CALLBACK Application::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Application*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == WM_CLOSE) {
        // A close message to the application window is the main window's close request.
        if (self->MainWindow) SendMessageW(self->MainWindow, WM_CLOSE, 0, 0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND Application::BoxOwner() const {
    // Not the active window: when another program is active there is none of ours, and a box
    // owned by the hidden application window was modal to nothing, without a taskbar button and
    // out of Alt+Tab.
    return MainWindow && IsWindow(MainWindow) ? MainWindow : Window;
}

HWND Application::OwnerForBox() {
    if (BeforeBox) BeforeBox();
    return BoxOwner();
}

BoxAnswer Application::MessageBox(const std::u16string& text, const std::u16string& caption,
                                  BoxKind kind) {
    // A modal loop that finds a quit request pending ends at once and leaves it pending. Windows'
    // and Wine's boxes do so after they have been built (Wine takes seconds to tear one down
    // without a window manager); checking first gives the same outcome without the flash.
    if (QuitPending()) return BoxAnswer::NotShown;
    const UINT flags = kind == BoxKind::WarningYesNo    ? MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2
                       : kind == BoxKind::InformationOk ? MB_OK | MB_ICONINFORMATION
                                                        : MB_OK | MB_ICONERROR;
    const std::wstring wideText = Wide(text);
    const std::wstring wideCaption = Wide(caption);
    switch (MessageBoxHook(OwnerForBox(), wideText.c_str(), wideCaption.c_str(), flags)) {
        case IDYES:
            return BoxAnswer::Yes;
        case IDNO:
            return BoxAnswer::No;
        case IDOK:
            return BoxAnswer::Ok;
        default:  // the box could not be shown, or ended by a quit request
            return BoxAnswer::NotShown;
    }
}

void Application::Terminate() { PostQuitMessage(0); }

std::u16string Application::MenuFontFace() const {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return {};
    return FromWide(metrics.lfMenuFont.lfFaceName);
}

void Application::ShowError(const std::u16string& message) {
    if (QuitPending()) return;  // the box would end at once, as every modal loop does then
    const std::wstring text = Wide(message);
    MessageBoxHook(OwnerForBox(), text.c_str(), TitleText.c_str(), MB_OK | MB_ICONERROR);
}

bool Application::Dispatch(const std::function<void()>& handler) {
    const HandlerFailure failed = RunGuarded(handler);
    switch (failed.What) {
        case HandlerFailure::Kind::None:
            return true;
        case HandlerFailure::Kind::Failure:
            ShowError(failed.Message);
            break;
        case HandlerFailure::Kind::OutOfMemory:
            // In the program's own words and under its own title (wchar_t is UTF-16 here).
            if (!QuitPending())
                MessageBoxHook(OwnerForBox(), reinterpret_cast<const wchar_t*>(OutOfMemoryMessage),
                               reinterpret_cast<const wchar_t*>(OutOfMemoryTitle),
                               MB_OK | MB_ICONERROR);
            break;
        case HandlerFailure::Kind::Other:
            ShowError(FromNarrow(failed.SystemText.c_str()));
            break;
    }
    return false;
}

int Application::Run() {
    MSG message;
    for (bool idle = false;;) {
        if (StartupTrace::Enabled && !idle && !PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
            idle = true;
            StartupTrace::Mark("message queue empty for the first time");
        }
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(message.wParam);  // the quit request's code
        if (got == -1) return ExitLoopFailed;                   // `message` holds nothing then
        Deliver(message);
    }
}

void Application::Deliver(MSG& message) {
    // The dialog manager gives the main window Tab navigation and the button's access key; the
    // controls' own WM_GETDLGCODE answers keep Enter in the text box.
    if (MainWindow && IsDialogMessageW(MainWindow, &message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

bool Application::PumpWhileWaiting() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        Deliver(message);
    }
    return true;
}

}  // namespace Win32
