#include "ui/win32/program.h"

#include <commctrl.h>

#include <utility>

#include "app/formdesign.h"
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
    std::u16string text = FormTexts::WindowNotCreated;
    if (!reason.empty()) text += u"\r\n" + reason;
    return text;
}

}  // namespace

Program::Program(HINSTANCE instance, std::function<ListPlaces()> places)
    : Services(WithCommonControls(instance)),
      SystemClipboard(Services.Hwnd()),
      SystemShell(Services.Hwnd()),
      View(Services),
      Logic(View, Services, SystemClipboard, SystemShell, std::move(places)) {
    View.OnClose = [this] { Logic.Close(); };
    View.OnEndSession = [this](const std::function<void()>& saving) {
        return Logic.EndSession(saving);
    };
    View.LaunchesEnded = [this](DWORD milliseconds) {
        return SystemShell.WaitForLaunches(milliseconds);
    };
    // The shell's boxes (an address nothing opens) belong to the main window, as the program's own.
    SystemShell.SetOwner(View.Hwnd());
    Services.Dispatch([this] { Logic.FormCreate(); });
    StartupTrace::Mark("FormCreate (list read)");
    View.RealiseFonts();
    StartupTrace::Mark("fonts");
}

int RunProgram(HINSTANCE instance, std::function<ListPlaces()> places) {
    std::u16string reason;
    try {
        Program program(instance, std::move(places));
        return program.Run();
    } catch (const Failure& failure) {
        reason = failure.Message;
    } catch (const std::exception& error) {
        reason = FromNarrow(error.what());
    }
    // Only when COM or the windows themselves cannot be had: there is no window to go on with.
    const std::wstring text = Wide(StartFailedText(reason));
    Application::MessageBoxHook(nullptr, text.c_str(), WideText(FormTexts::Title),
                                MB_OK | MB_ICONERROR);
    return ExitStartFailed;
}

void Program::Show() {
    Services.Dispatch([this] { Logic.FormShow(); });
    StartupTrace::Mark("FormShow (markers, clipboard)");
    View.ShowCentred();
}

Program::~Program() {
    // The window leaves at once; the launches still under way go on, their boxes now owned by the
    // application window, and the end waits for them (a close right after a press loses none of
    // its addresses), at most Shell::EndWaitLimitMs. A launch still held past that (a shell box
    // nobody answers) ends with the process, which then ends without the DLLs' detach: the launch
    // thread may be inside the shell, holding the loader lock, and ExitProcess could deadlock.
    SystemShell.SetOwner(Services.Hwnd());
    View.Dismiss();
    if (!SystemShell.WaitForLaunches(Shell::EndWaitLimitMs)) MainWindow::EndProcessWithoutDetach(0);
}

int Program::Loop() { return Services.Run(); }

int Program::Run() {
    Show();
    return Loop();
}

}  // namespace Win32
