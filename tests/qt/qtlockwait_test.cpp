// A close that waits for another window's save: the Qt window keeps taking input meanwhile, and a
// second close request in that wait is the same close.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QTest>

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
    Main->Close();
    const auto waited = std::chrono::steady_clock::now() - start;
    other.join();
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

}  // namespace
