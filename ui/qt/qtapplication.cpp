#include "ui/qt/qtapplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>

#include <exception>
#include <new>

#include "app/formdesign.h"
#include "app/guardeddispatch.h"
#include "ports/failure.h"
#include "ports/files.h"
#include "ui/qt/qttext.h"

QtApplication::QtApplication() {
    // Closing the window is the program's decision alone (TMainForm::Close); Qt must not end the
    // loop behind its back when a box or the window goes away.
    QApplication::setQuitOnLastWindowClosed(false);
    Platform::SetListFileLockPump([this] {
        // Only a wait pumps: a save that gets the lock at once shows nothing.
        ShowSaving(true);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return true;
    });
}

QtApplication::~QtApplication() {
    Platform::SetListFileLockPump(nullptr);
    ShowSaving(false);
}

void QtApplication::ShowSaving(bool saving) {
    if (saving == Saving) return;
    Saving = saving;
    if (saving)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
    if (OnSaving) OnSaving(saving);
}

QWidget* QtApplication::BoxParent() const {
    return MainWindow ? MainWindow.data() : QApplication::activeWindow();
}

BoxAnswer QtApplication::MessageBox(const std::u16string& text, const std::u16string& caption,
                                    BoxKind kind) {
    if (Pending) return BoxAnswer::NotShown;
    ShowSaving(false);  // the wait is over when the close has something to say
    if (kind == BoxKind::WarningYesNo) {
        if (ShowBox) {
            ShowBox(ToQString(text), ToQString(caption));
            return YesNoAnswer;
        }
        // Esc and the box's close button answer No, as on Windows.
        QMessageBox box(QMessageBox::Warning, ToQString(caption), ToQString(text),
                        QMessageBox::Yes | QMessageBox::No, BoxParent());
        box.setDefaultButton(QMessageBox::No);
        // The program's own language, as Windows' box shows it there: Qt loads no translation.
        box.button(QMessageBox::Yes)->setText(ToQString(FormTexts::YesButton));
        box.button(QMessageBox::No)->setText(ToQString(FormTexts::NoButton));
        return box.exec() == QMessageBox::Yes ? BoxAnswer::Yes : BoxAnswer::No;
    }
    Show(ToQString(text), ToQString(caption),
         kind == BoxKind::InformationOk ? QMessageBox::Information : QMessageBox::Critical);
    return BoxAnswer::Ok;
}

void QtApplication::Terminate() {
    if (Pending) return;
    Pending = true;
    // Not QCoreApplication::quit(): in Qt 6 that first asks every window to close, which would run
    // the close request again. exit() only ends the loops, and the queued call only posts it.
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

int QtApplication::Run() {
    // The posted exit may already have been taken: a box open before the loop runs its own loop,
    // which ends on it, and Qt's main loop forgets every exit asked for before it starts. It would
    // then wait for a quit that never comes again, every later close request finding one pending.
    if (Pending) {
        QCoreApplication::processEvents();
        return 0;
    }
    return QApplication::exec();
}

std::u16string QtApplication::MenuFontFace() const {
    // The platform theme's menu font, as Qt hands it to every QMenu.
    QString face = QApplication::font("QMenu").family();
    if (face.isEmpty()) face = QApplication::font().family();
    return FromQString(face);
}

void QtApplication::ShowError(const QString& message) {
    if (Pending) return;
    Show(message, QCoreApplication::applicationName());
}

bool QtApplication::Dispatch(const std::function<void()>& handler) {
    // A save's wait ends inside the handler that started it; events handled during the wait come
    // through here too, nested, and leave it showing.
    struct Depth {
        QtApplication& App;
        explicit Depth(QtApplication& app) : App(app) { ++App.DispatchDepth; }
        ~Depth() {
            if (--App.DispatchDepth == 0) App.ShowSaving(false);
        }
    } depth(*this);
    const HandlerFailure failed = RunGuarded(handler);
    switch (failed.What) {
        case HandlerFailure::Kind::None:
            return true;
        case HandlerFailure::Kind::Failure:
            ShowError(ToQString(failed.Message));
            break;
        case HandlerFailure::Kind::OutOfMemory:
            if (!Pending) Show(ToQString(OutOfMemoryMessage), ToQString(OutOfMemoryTitle));
            break;
        case HandlerFailure::Kind::Other:
            ShowError(QString::fromLocal8Bit(failed.SystemText.c_str()));
            break;
    }
    return false;
}

void QtApplication::Show(const QString& text, const QString& title, QMessageBox::Icon icon) {
    ShowSaving(false);
    if (ShowBox) {
        ShowBox(text, title);
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, BoxParent());
    box.exec();
}
