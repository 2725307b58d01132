// A close that waits for another window's save: the Qt window keeps taking input meanwhile, and a
// second close request in that wait is the same close.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "app/fakes.h"
#include "app/mainform.h"
#include "listplaces.h"
#include "ports/files.h"
#include "ui/qt/qtapplication.h"
#include "ui/qt/qtform.h"
#include "ui/qt/qtmain.h"
#include "qtwindowfixture.h"
#include "testsupport.h"

namespace {

class QtLockWaitTest : public QtWindowTest {
  protected:
    void SetUp() override {
        QtWindowTest::SetUp();
        StartWithList(
            "\xEF\xBB\xBF"
            "a=\r\nb=\r\n");
    }
};

// Another window holds the list's lock for a second. The keys typed and the close requested in
// that second are posted to the window as the system would deliver them: with the window frozen
// they would still be waiting when the close has ended.
TEST_F(QtLockWaitTest, WindowTakesInputWhileItsCloseWaitsForAnothersSave) {
    Main->ListBoxSearch.SetTicked(0, false);
    // Made here: an event's making may make Qt objects, which belong to this thread.
    std::vector<std::pair<QObject*, QEvent*>> input;
    for (const QChar c : QStringLiteral("ab")) {
        input.emplace_back(Form->Memo, new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, c));
        input.emplace_back(Form->Memo, new QKeyEvent(QEvent::KeyRelease, 0, Qt::NoModifier, c));
    }
    input.emplace_back(&*Form, new QCloseEvent);  // the close button, pressed again
    std::promise<void> taken;
    // Started before the holder: it lets go no sooner than a second after, however late the
    // close begins to wait.
    const auto start = std::chrono::steady_clock::now();
    std::thread other([&] {
        const Platform::ListFileLock held(ListPath());
        taken.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (const auto& [to, event] : input) QCoreApplication::postEvent(to, event);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    });
    taken.get_future().wait();
    QCloseEvent close;  // the close button
    QCoreApplication::sendEvent(Form->windowHandle(), &close);
    const auto waited = std::chrono::steady_clock::now() - start;
    other.join();
    // The wait is over: the window no longer says it saves.
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Tamsurin"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Form->Memo->toPlainText(), QStringLiteral("ab"));
    EXPECT_GE(waited, std::chrono::milliseconds(1000));
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join("\n").toStdString();
    EXPECT_EQ(ReadBytes(Dir / "search.lst"),
              "\xEF\xBB\xBF"
              "#a=\r\nb=\r\n");
    EXPECT_TRUE(App.QuitPending());
}

// A tick changed while the close waited is saved too.
TEST_F(QtLockWaitTest, TickChangedDuringTheWaitIsSaved) {
    std::promise<void> taken;
    std::thread other([&] {
        const Platform::ListFileLock held(ListPath());
        taken.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QMetaObject::invokeMethod(&*Form, [this] { Main->ListBoxSearch.SetTicked(1, false); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    taken.get_future().wait();
    Main->Close();
    other.join();
    EXPECT_EQ(ReadBytes(Dir / "search.lst"),
              "\xEF\xBB\xBF"
              "a=\r\n#b=\r\n");
}

// The window manager's close, pressed again while the first one's save waits for a lock that
// another program keeps: the window stays (Qt's widget layer would take the second close as done
// and destroy the native window, leaving a process without a window once the box is answered No),
// and while it waits it shows that it is saving.
TEST_F(QtLockWaitTest, ACloseRepeatedWhileTheSaveWaitsKeepsTheWindowAndShowsTheWait) {
    Main->ListBoxSearch.SetTicked(0, false);
    QWindow* window = Form->windowHandle();
    ASSERT_NE(window, nullptr);
    Platform::SetListFileLockWait(std::chrono::milliseconds(1500));
    std::promise<void> taken, release;
    std::thread other([&] {
        const Platform::ListFileLock held(ListPath());
        taken.set_value();
        release.get_future().wait();
    });
    taken.get_future().wait();
    QString titleDuring;
    bool waitCursorDuring = false;
    QTimer::singleShot(300, &*Form, [&] {
        titleDuring = Form->windowTitle();
        waitCursorDuring = QApplication::overrideCursor() &&
                           QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        QCloseEvent again;  // Alt+F4 again
        QCoreApplication::sendEvent(window, &again);
        QCoreApplication::postEvent(window, new QCloseEvent);  // and the close button
    });
    // The question comes once the wait is over: neither the caption nor the pointer says it saves.
    QString titleAtTheBox;
    bool waitCursorAtTheBox = true;
    App.ShowBox = [&](const QString& text, const QString& title) {
        Boxes.push_back(title + " | " + text);
        titleAtTheBox = Form->windowTitle();
        waitCursorAtTheBox = QApplication::overrideCursor() != nullptr;
    };
    App.YesNoAnswer = BoxAnswer::No;
    {
        QCloseEvent first;
        QCoreApplication::sendEvent(window, &first);
    }
    release.set_value();
    other.join();
    Platform::SetListFileLockWait(std::chrono::seconds(Platform::ListFileLockWaitSeconds));
    QCoreApplication::processEvents();
    EXPECT_EQ(titleDuring, QStringLiteral("Tamsurin - 保存しています…"));
    EXPECT_TRUE(waitCursorDuring);
    EXPECT_EQ(titleAtTheBox, QStringLiteral("Tamsurin"));
    EXPECT_FALSE(waitCursorAtTheBox);
    ASSERT_EQ(Boxes.size(), 1) << Boxes.join("\n").toStdString();
    EXPECT_TRUE(Boxes[0].contains(QStringLiteral("を保存できません"))) << Boxes[0].toStdString();
    // No: the window is there, as it was, and no quit is under way.
    EXPECT_TRUE(Form->isVisible());
    EXPECT_NE(Form->windowHandle(), nullptr);
    EXPECT_NE(Form->windowHandle()->handle(), nullptr);
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Tamsurin"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(App.QuitPending());
    // The lock let go, the next close saves and ends the program.
    QCloseEvent again;
    QCoreApplication::sendEvent(window, &again);
    EXPECT_TRUE(App.QuitPending());
    EXPECT_EQ(ReadBytes(Dir / "search.lst"),
              "\xEF\xBB\xBF"
              "#a=\r\nb=\r\n");
}

}  // namespace

namespace {

// The session's end saves as a close does, and a close request that comes while that save waits
// for the lock (the window manager's close, Alt+F4) is that save's: no close of its own, no
// question during the log-off, no quit.
TEST_F(QtLockWaitTest, ACloseWhileTheSessionEndsSaveWaitsIsThatSave) {
    Main->ListBoxSearch.SetTicked(0, false);
    Platform::SetListFileLockWait(std::chrono::milliseconds(1500));
    std::promise<void> taken, release;
    std::thread other([&] {
        const Platform::ListFileLock held(ListPath());
        taken.set_value();
        release.get_future().wait();
    });
    taken.get_future().wait();
    // Run by the wait's first look at the window's events.
    QTimer::singleShot(0, &*Form, [&] {
        QCloseEvent close;
        QCoreApplication::sendEvent(Form->windowHandle(), &close);
        release.set_value();
    });
    bool consent = false;
    EXPECT_TRUE(App.Dispatch([&] { consent = Main->QueryEndSession(); }));
    other.join();
    Platform::SetListFileLockWait(std::chrono::seconds(Platform::ListFileLockWaitSeconds));
    EXPECT_TRUE(consent);
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join("\n").toStdString();
    EXPECT_FALSE(App.QuitPending());
    EXPECT_EQ(ReadBytes(Dir / "search.lst"),
              "\xEF\xBB\xBF"
              "#a=\r\nb=\r\n");
}

}  // namespace
