#include "ui/qt/qtmain.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QWindow>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

#include "app/mainform.h"
#include "ports/clipboard.h"
#include "ui/qt/qtapplication.h"
#include "ui/qt/qtclipboard.h"
#include "ui/qt/qtform.h"
#include "ui/qt/qtx11.h"

namespace {

// The capture once more, when the window first has the keyboard focus. A Wayland compositor offers
// the clipboard to the focused client only, so at the first showing (before the window is visible)
// there is none to read; it comes with the focus, just before or just after Qt reports the focus.
// The first clipboard the focused window learns of decides, then this goes away; so it does at the
// user's first edit (nothing typed is ever replaced) and when the focus leaves before any came.
class CaptureWithFocus : public QObject {
  public:
    CaptureWithFocus(QtApplication& application, QtForm& form, TMainForm& mainForm,
                     ClipboardPort& clipboard)
        : QObject(&form),
          Application(application),
          Form(form),
          Main(mainForm),
          Clipboard(clipboard) {
        connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
            Arrived = true;
            if (Focused) Decide();
        });
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
            const bool ours = window && window == Form.windowHandle();
            if (ours && !Focused) {
                Focused = true;
                if (Arrived || HasText()) Decide();
            } else if (!ours && Focused) {
                Stop();
            }
        });
        // The program's own SetText raises no textChanged: this is the user's typing or pasting.
        connect(form.Memo, &QPlainTextEdit::textChanged, this, [this] { Stop(); });
        form.Memo->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // A composition under way in an input method is typing too, before any text changes.
        if (event->type() == QEvent::InputMethod) {
            const auto* input = static_cast<QInputMethodEvent*>(event);
            if (!input->preeditString().isEmpty() || !input->commitString().isEmpty()) Stop();
        }
        return false;
    }

  private:
    bool HasText() {
        const bool text = Clipboard.Open() && Clipboard.HasText();
        Clipboard.Close();
        return text;
    }
    void Decide() {
        if (Done) return;
        Stop();
        if (Main.MemoClip.Empty() && HasText())
            Application.Dispatch([this] { Main.GetClipboardText(); });
    }
    void Stop() {
        if (Done) return;
        Done = true;
        Form.Memo->removeEventFilter(this);
        deleteLater();
    }

    QtApplication& Application;
    QtForm& Form;
    TMainForm& Main;
    ClipboardPort& Clipboard;
    bool Focused = false;
    bool Arrived = false;
    bool Done = false;
};

// The signals that end a session where no session manager asks first (sway, i3, a plain kill, the
// terminal going away, Ctrl+C) close the window as a close request does, so the list is written,
// and the program then ends. The handler only writes the signal's number into a pipe (all that is
// safe in a signal handler); the pipe's reading end wakes the event loop, which makes the request.
constexpr int SessionEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
int SignalPipe[2] = {-1, -1};

extern "C" void OnSessionEndSignal(int number) {
    const int saved = errno;
    const char byte = static_cast<char>(number);
    (void)!write(SignalPipe[1], &byte, 1);  // a full pipe already holds a request
    errno = saved;
}

void CloseOnSessionEndSignals(QtForm& form) {
    if (SignalPipe[0] < 0 && pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, &form);
    QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form] {
        char drained[64];
        while (read(SignalPipe[0], drained, sizeof drained) > 0) {
        }
        form.RequestClose();
    });
    struct sigaction action {};
    action.sa_handler = OnSessionEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : SessionEndSignals) {
        // A signal the program was started with ignored (nohup) stays ignored.
        struct sigaction before {};
        if (sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(number, &action, nullptr);
    }
}

// True where the clipboard comes only with the keyboard focus: Qt runs on Wayland, or on an X
// server that is XWayland.
bool ClipboardComesWithFocus() {
    return QGuiApplication::platformName() == QLatin1String("wayland") || QtX11::ServerIsXWayland();
}

}  // namespace

void StartMainWindow(QtApplication& application, QtForm& form, TMainForm& mainForm,
                     ClipboardPort* clipboardWithFocus) {
    form.OnCloseRequest = [&mainForm] { mainForm.Close(); };
    application.MainWindow = &form;
    application.OnSaving = [window = QPointer<QtForm>(&form)](bool saving) {
        if (window) window->ShowSaving(saving);
    };
    CloseOnSessionEndSignals(form);
#if QT_CONFIG(sessionmanager)
    // Log-off and shutdown, where a session manager asks: the list is saved as at the session's
    // end, never asking and never refusing (TMainForm::QueryEndSession); only a handler that fails
    // refuses the log-off.
    QObject::connect(
        qApp, &QGuiApplication::commitDataRequest, &form,
        [&application, &mainForm](QSessionManager& manager) {
            bool consent = false;
            if (!application.Dispatch([&] { consent = mainForm.QueryEndSession(); }) || !consent)
                manager.cancel();
        });
#endif
    form.AskForTheFrame();
    // A failure in creation still leaves a created window (with the list as far as it came); one in
    // the first showing skips the rest of it, and the window is shown all the same.
    application.Dispatch([&mainForm] { mainForm.FormCreate(); });
    application.Dispatch([&mainForm] { mainForm.FormShow(); });
    if (clipboardWithFocus && mainForm.MemoClip.Empty() && !application.QuitPending())
        new CaptureWithFocus(application, form, mainForm, *clipboardWithFocus);
    form.PlaceCentred();
    // No activateWindow(): the window manager activates a new window itself, and asking costs an
    // X round trip at start.
    form.show();
}

void StartMainWindow(QtApplication& application, QtForm& form, TMainForm& mainForm,
                     QtClipboard& clipboard) {
    clipboard.OnlyWithFocus = ClipboardComesWithFocus();
    StartMainWindow(application, form, mainForm, clipboard.OnlyWithFocus ? &clipboard : nullptr);
}

int RunMainWindow(QtApplication& application, QtForm& form, TMainForm& mainForm,
                  QtClipboard& clipboard, const std::function<void()>& started) {
    StartMainWindow(application, form, mainForm, clipboard);
    if (started) started();
    application.Run();
    // The loop ends once the list is safe: the window leaves now, not with Qt's teardown.
    form.hide();
    return 0;
}
