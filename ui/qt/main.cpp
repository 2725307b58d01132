// The Linux program: Qt 6 Widgets over the portable window logic.

#include <QApplication>

#include <clocale>

#include "app/mainform.h"
#include "os/posix/launcher.h"
#include "os/posix/shell.h"
#include "ui/qt/qtapplication.h"
#include "ui/qt/qtclipboard.h"
#include "ui/qt/qtform.h"
#include "ui/qt/qtmain.h"

int main(int argc, char** argv) {
    // A press's searches go out through a copy of this program, started without a window.
    if (IsLauncherCall(argc, argv)) return RunLauncher();
    // The list file's code page follows the user's locale.
    std::setlocale(LC_ALL, "");
    // The program takes no arguments: Qt sees the program's name alone, none of its options.
    int qtArgc = 1;
    char* arguments[] = {argv[0], nullptr};
    QApplication qtApplication(qtArgc, arguments);
    // The desktop entry's name: a Wayland compositor finds the window's name and icon by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("tamsurin"));

    QtApplication application;
    QtForm form(application);
    QtClipboard clipboard;
    PosixShell shell;
    TMainForm mainForm(form, application, clipboard, shell);
    return RunMainWindow(application, form, mainForm, clipboard);
}
