#include "platform/qt/qtmain.h"

#include <QApplication>
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

#include "app/mainform.h"
#include "platform/qt/qtapplication.h"
#include "platform/qt/qtform.h"

void StartMainWindow(QtApplication& application, QtForm& form, TMainForm& mainForm) {
    form.OnCloseRequest = [&mainForm] { mainForm.Close(); };
#if QT_CONFIG(sessionmanager)
    // Log-off and shutdown, where a session manager asks: the close query writes the list; a
    // failed write refuses the log-off, as the window's answer on Windows would.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &form, [&application, &mainForm](QSessionManager& manager) {
        bool consent = false;
        if (!application.Dispatch([&] { consent = mainForm.QueryEndSession(); }) || !consent) manager.cancel();
    });
#endif
    // A failure in creation still leaves a created window (with the list as far as it came); one in
    // the first showing skips the rest of it, and the window is shown all the same.
    application.Dispatch([&mainForm] { mainForm.FormCreate(); });
    application.Dispatch([&mainForm] { mainForm.FormShow(); });
    form.PlaceCentred();
    // No activateWindow(): the window manager activates a new window itself, and asking costs an
    // X round trip at start.
    form.show();
}

int RunMainWindow(QtApplication& application, QtForm& form, TMainForm& mainForm) {
    StartMainWindow(application, form, mainForm);
    QApplication::exec();
    return 0;
}
