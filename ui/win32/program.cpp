#include "ui/win32/program.h"

#include <commctrl.h>

#include "ports/failure.h"
#include "os/win32/native.h"
#include "ui/win32/trace.h"

namespace Win32 {

namespace {

HINSTANCE WithCommonControls(HINSTANCE instance) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    StartupTrace::Mark("common controls");
    return instance;
}

// The text of the box shown when the program cannot start: what could not be done, and the
// system's reason when there is one.
std::u16string StartFailedText(const std::u16string& reason) {
    std::u16string text = u"ウィンドウを作成できないため、Tamsurinを起動できません";
    if (!reason.empty()) text += u"\r\n" + reason;
    return text;
}

}  // namespace

Program::Program(HINSTANCE instance, ListPlaces (*places)())
    : Services(WithCommonControls(instance)),
      SystemClipboard(Services.Hwnd()),
      Launcher(Services.Hwnd()),
      View(Services),
      Logic(View, Services, SystemClipboard, Launcher, places) {
    View.OnClose = [this] { Logic.Close(); };
    View.OnQueryEndSession = [this] { return Logic.QueryEndSession(); };
    View.OnEndSession = [this] { Logic.EndSession(); };
    Services.Dispatch([this] { Logic.FormCreate(); });
    StartupTrace::Mark("FormCreate (list read)");
    View.RealiseFonts();
    StartupTrace::Mark("fonts");
}

int RunProgram(HINSTANCE instance, ListPlaces (*places)()) {
    std::u16string reason;
    try {
        Program program(instance, places);
        return program.Run();
    } catch (const Failure& failure) {
        reason = failure.Message;
    } catch (const std::exception& error) {
        reason = FromNarrow(error.what());
    }
    // Only when COM or the windows themselves cannot be had: there is no window to go on with.
    const std::wstring text = Wide(StartFailedText(reason));
    Application::MessageBoxHook(nullptr, text.c_str(), L"Tamsurin", MB_OK | MB_ICONERROR);
    return ExitStartFailed;
}

void Program::Show() {
    Services.Dispatch([this] { Logic.FormShow(); });
    StartupTrace::Mark("FormShow (markers, clipboard)");
    View.ShowCentred();
}

int Program::Loop() { return Services.Run(); }

int Program::Run() {
    Show();
    return Loop();
}

}  // namespace Win32
