/*
 * Builds the window and the form over it, connects the two, and runs creation in the constructor;
 * showing and the message loop follow as separate steps.
 */
#include "platform/win32/toolkit.h"

#include <commctrl.h>

namespace Win32 {

namespace {

// Hands the instance through so that the control classes are registered before Window creates its
// list view.
HINSTANCE WithCommonControls(HINSTANCE instance) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    return instance;
}

}  // namespace

Program::Program(HINSTANCE instance, std::u16string (*listPath)())
    : App(WithCommonControls(instance)),
      ClipboardPort(App.Handle()),
      ShellPort(App.Handle()),
      Window(App),
      Form(Window, App, ClipboardPort, ShellPort, listPath) {
    // Neither handler dispatches here: the window already calls both through App.Dispatch.
    Window.OnClose = [this] { Form.Close(); };
    Window.OnQueryEndSession = [this] { return Form.QueryEndSession(); };
    App.Dispatch([this] { Form.FormCreate(); });
}

void Program::Show() {
    // Runs while the window is still hidden.
    App.Dispatch([this] { Form.FormShow(); });
    Window.ShowCentred();
}

int Program::Loop() { return App.Run(); }

int Program::Run() {
    Show();
    return Loop();
}

}  // namespace Win32
