#pragma once
// The toolkit port's application object on Qt 6: message boxes, the quit request, the standard
// error box, and the guarded dispatch of every event into the window's logic.

#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <functional>

#include <QWidget>

#include "ports/toolkit.h"

class QtApplication : public ApplicationPort {
  public:
    // Also keeps the windows answering while a save waits for the list's lock: the events pending
    // are handled between its attempts.
    QtApplication();
    ~QtApplication() override;
    QtApplication(const QtApplication&) = delete;
    QtApplication& operator=(const QtApplication&) = delete;

    // A modal box with OK and the error icon (the information icon for BoxKind::InformationOk);
    // for BoxKind::WarningYesNo one with Yes and No and the warning icon, No its default. While a
    // quit request is pending it returns NotShown at once without showing anything, as a Windows
    // modal loop does when it finds WM_QUIT.
    BoxAnswer MessageBox(const std::u16string& text, const std::u16string& caption,
                         BoxKind kind) override;
    // Posts the quit request: the main loop ends when it takes it. Nothing closes or hides here.
    void Terminate() override;
    // The main loop, until the quit request; returns the exit code. A quit requested before it
    // runs (a close made at the first showing, or one asked for while a box of the start was up)
    // ends it at once.
    int Run();
    std::u16string MenuFontFace() const override;

    // The toolkit's standard error box: the failure's message under the application's own title
    // (QCoreApplication::applicationName, the executable's name unless set), subject to the same
    // pending-quit rule.
    void ShowError(const QString& message);

    // Runs one event handler; a failure that leaves it goes to the standard error box and the
    // event counts as handled (running out of memory is said as OutOfMemoryMessage). Returns false
    // when the handler failed.
    bool Dispatch(const std::function<void()>& handler);

    bool QuitPending() const { return Pending; }

    // The main window, once there: it owns the boxes (modal to it, on its screen, in its task
    // entry), whichever window is active when they come.
    QPointer<QWidget> MainWindow;
    // Shows or takes away what tells the user that the window is saving (set by the program): a
    // save that waits for the list's lock keeps the window answering, and a close pressed again
    // must see that the first one is under way. The wait cursor goes with it.
    std::function<void(bool saving)> OnSaving;

    // A seam for tests: when set, boxes that would be shown go here instead of a modal dialog.
    std::function<void(const QString& text, const QString& title)> ShowBox;
    // What a Yes/No box answers when it goes to ShowBox.
    BoxAnswer YesNoAnswer = BoxAnswer::No;

  private:
    void Show(const QString& text, const QString& title,
              QMessageBox::Icon icon = QMessageBox::Critical);
    void ShowSaving(bool saving);
    QWidget* BoxParent() const;
    bool Pending = false;
    bool Saving = false;
    int DispatchDepth = 0;
};
