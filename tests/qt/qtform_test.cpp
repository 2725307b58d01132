// The Qt window on the offscreen platform: the real widgets, driven by keys through QTest, with the
// window's logic over a real list file and a recording clipboard and shell.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>

#include "app/fakes.h"
#include "app/mainform.h"
#include "os/posix/handover.h"
#include "ui/qt/qtapplication.h"
#include "ui/qt/qtclipboard.h"
#include "ui/qt/qtform.h"
#include "ui/qt/qtmain.h"
#include "qtwindowfixture.h"
#include "stubhandler.h"
#include "listplaces.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using State = FakeClipboard::State;

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

class QtFormTest : public QtWindowTest {
  protected:
    QWidget* Focused() const { return QApplication::focusWidget(); }
    // Keys go in where the platform's would, through the window, so shortcuts apply.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(Form->windowHandle(), static_cast<Qt::Key>(key), modifiers);
    }
};

// As the program writes it back in a UTF-8 locale (and reads it in any): the mark, CR LF.
const std::string ThreeServices =
    "\xEF\xBB\xBF"
    "aa:\r\nbb:\r\n#cc:\r\n";

TEST_F(QtFormTest, WindowIsTheFixedDesignWithItsControlsStacked) {
    StartWithList(ThreeServices);
    QtForm& form = *Form;
    EXPECT_EQ(form.windowTitle(), "Tamsurin");
    EXPECT_EQ(form.size(), QSize(694, 270));
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form.Memo->geometry(), QRect(0, 0, 694, 145));
    EXPECT_EQ(form.List->geometry(), QRect(0, 145, 694, 100));
    EXPECT_EQ(form.Button->geometry(), QRect(0, 245, 694, 25));
    EXPECT_EQ(form.Button->text(), QString::fromUtf16(u"検索(&S)"));
    EXPECT_FALSE(form.Button->isDefault());
    EXPECT_FALSE(form.Button->autoDefault());
    EXPECT_EQ(form.Memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(form.Memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(form.Memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(form.List->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_FALSE(form.List->isSortingEnabled());
    // The icon comes from the program itself, in the sizes a desktop asks for.
    const QList<QSize> sizes = form.windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    EXPECT_TRUE(sizes.contains(QSize(48, 48)));
    EXPECT_FALSE(form.windowIcon().pixmap(32, 32).isNull());
}

TEST_F(QtFormTest, WindowIsCentredInThePrimaryWorkArea) {
    StartWithList(ThreeServices);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(Form->pos(), QtForm::CentredIn(area, QSize(694, 270)));
}

// A maximise that reaches the window anyway (Qt's own title bar on GNOME's Wayland draws the
// button whatever the flags) is taken back: the window keeps its size and place.
// Maximised with other states beside it (full screen) is maximised too.
TEST_F(QtFormTest, MaximisedStateIsTakenBack) {
    StartWithList(ThreeServices);
    const QRect before = Form->geometry();
    for (const Qt::WindowStates states :
         {Qt::WindowStates(Qt::WindowMaximized), Qt::WindowMaximized | Qt::WindowFullScreen}) {
        SCOPED_TRACE(static_cast<int>(states));
        Form->windowHandle()->setWindowStates(states);
        QCoreApplication::processEvents();
        EXPECT_FALSE(Form->windowState() & Qt::WindowMaximized);
        EXPECT_FALSE(Form->windowHandle()->windowStates() & Qt::WindowMaximized);
        EXPECT_TRUE(Form->isVisible());
    }
    Form->windowHandle()->setWindowStates(Qt::WindowMaximized);
    QCoreApplication::processEvents();
    EXPECT_EQ(Form->geometry(), before);
}

// Work area / 2 - window / 2, each half truncated on its own: a pixel further than halving the
// difference where the sizes' oddness differs; never left of or above the area.
TEST(QtFormCentring, EachHalfTruncatedOnItsOwn) {
    struct Case {
        QRect Area;
        QSize Outer;
        QPoint At;
    };
    const Case cases[] = {
        {{0, 0, 1280, 800}, {694, 270}, {293, 265}},    // even sizes: as halving the difference
        {{0, 0, 1280, 800}, {695, 301}, {293, 250}},    // odd window: (1280 - 695) / 2 would be 292
        {{0, 0, 1279, 799}, {694, 270}, {292, 264}},    // odd area
        {{0, 0, 1279, 799}, {695, 271}, {292, 264}},    // both odd: 639 - 347, 399 - 135
        {{0, 27, 1280, 773}, {700, 301}, {290, 263}},   // a panel on top: 27 + 386 - 150
        {{100, 0, 1180, 800}, {697, 303}, {342, 249}},  // a dock on the left: 100 + 590 - 348
        {{0, 27, 600, 200}, {695, 301}, {0, 27}},       // larger than the area: its top-left corner
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.Area.x() << "," << c.Area.y() << " " << c.Area.width() << "x"
                     << c.Area.height() << " / " << c.Outer.width() << "x" << c.Outer.height());
        EXPECT_EQ(QtForm::CentredIn(c.Area, c.Outer), c.At);
    }
}

TEST_F(QtFormTest, ControlsShowTheMenuFontFaceAtTwelvePoints) {
    StartWithList(ThreeServices);
    const QString face = QApplication::font("QMenu").family();
    ASSERT_FALSE(face.isEmpty());
    for (QWidget* control : {static_cast<QWidget*>(Form->Memo), static_cast<QWidget*>(Form->List),
                             static_cast<QWidget*>(Form->Button)}) {
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_EQ(control->font().family(), face);
        EXPECT_EQ(control->font().pointSize(), 12);
    }
    EXPECT_EQ(Form->font().family(), face);
}

TEST_F(QtFormTest, ListShowsTheFileWithTicksFromItsMarkers) {
    StartWithList(ThreeServices);
    ASSERT_EQ(Form->List->count(), 3);
    EXPECT_EQ(Form->List->item(0)->text(), "aa:");
    EXPECT_EQ(Form->List->item(2)->text(), "cc:");
    EXPECT_EQ(Form->List->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(Form->List->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(Form->List->item(2)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(Boxes.isEmpty());
}

TEST_F(QtFormTest, TabGoesMemoButtonListAndBackSkippingADisabledButton) {
    StartWithList(ThreeServices, u"query");
    ASSERT_EQ(Focused(), Form->Memo);
    ASSERT_TRUE(Form->Button->isEnabled());
    Key(Qt::Key_Tab);
    EXPECT_EQ(Focused(), Form->Button);
    Key(Qt::Key_Tab);
    EXPECT_EQ(Focused(), Form->List);
    Key(Qt::Key_Tab);
    EXPECT_EQ(Focused(), Form->Memo);
    EXPECT_EQ(Main->MemoClip.Text(), u"query");  // Tab moved the focus, typed nothing

    Form->Memo->selectAll();
    Key(Qt::Key_Delete);
    ASSERT_FALSE(Form->Button->isEnabled());
    Key(Qt::Key_Tab);
    EXPECT_EQ(Focused(), Form->List);
}

TEST_F(QtFormTest, TypingEnablesTheButtonExactlyWhileTextIsThere) {
    StartWithList(ThreeServices);
    EXPECT_FALSE(Form->Button->isEnabled());  // no clipboard text
    QTest::keyClicks(Form->Memo, " ");
    EXPECT_TRUE(Form->Button->isEnabled());  // a blank counts
    Key(Qt::Key_Backspace);
    EXPECT_FALSE(Form->Button->isEnabled());
}

// What an access key must never do is type its letter, least of all while its button is disabled.
TEST_F(QtFormTest, AltWithALetterTypesNothing) {
    StartWithList(ThreeServices);
    ASSERT_EQ(Focused(), Form->Memo);
    Key(Qt::Key_S, Qt::AltModifier);
    Key(Qt::Key_X, Qt::AltModifier);
    EXPECT_EQ(Main->MemoClip.Text(), u"");
    EXPECT_FALSE(Form->Button->isEnabled());
    EXPECT_TRUE(Shell.Opened.empty());
}

TEST_F(QtFormTest, EnterInTheMemoTypesACrLfBreakAndNeverPresses) {
    StartWithList(ThreeServices, u"a");
    QTest::keyClick(Form->Memo, Qt::Key_End, Qt::ControlModifier);
    // Every way of typing a break gives the same CR LF (Qt's own would be U+2028 for Shift+Enter,
    // nothing for Ctrl+Enter).
    const std::pair<Qt::Key, Qt::KeyboardModifiers> breaks[] = {
        {Qt::Key_Return, Qt::NoModifier},
        {Qt::Key_Return, Qt::ShiftModifier},
        {Qt::Key_Return, Qt::ControlModifier},
        {Qt::Key_Enter, Qt::KeypadModifier},
        {Qt::Key_Enter, Qt::KeypadModifier | Qt::ShiftModifier},
    };
    std::u16string expected = u"a";
    for (const auto& [key, modifiers] : breaks) {
        Key(key, modifiers);
        QTest::keyClicks(Form->Memo, "b");
        expected += u"\r\nb";
    }
    EXPECT_EQ(Main->MemoClip.Text(), expected);
    EXPECT_TRUE(Shell.Opened.empty());
    Form->Button->setFocus();
    Key(Qt::Key_Return);  // the focused button takes Enter as a press
    const std::u16string query = u"a%0D%0Ab%0D%0Ab%0D%0Ab%0D%0Ab%0D%0Ab";
    EXPECT_EQ(Shell.Opened, (std::vector<std::u16string>{u"aa:" + query, u"bb:" + query}));
    Key(Qt::Key_Escape);
    EXPECT_EQ(Shell.Opened.size(), 2u);
}

// A paste keeps the breaks it brings, wherever it lands, as the Windows edit keeps them; the
// breaks around it stay as they were, and one typed later is CR LF.
TEST_F(QtFormTest, PastedTextKeepsItsOwnBreaks) {
    StartWithList(ThreeServices);
    struct Case {
        std::u16string Before;
        int Cursor;
        std::u16string Pasted;
        std::u16string After;
    };
    const Case cases[] = {
        {u"", 0, u"x\ny\rz", u"x\ny\rz"},
        {u"", 0, u"a\r\nb\n\rc\r\r\n", u"a\r\nb\n\rc\r\r\n"},
        {u"12\n34", 1, u"x\ry", u"1x\ry2\n34"},              // inside a line, before a break of LF
        {u"12\r34", 4, u"\n", u"12\r3\n4"},                  // behind a break of CR
        {u"p", 1, u"q\u2029r\u2028s", u"pq\u2029r\u2028s"},  // the paragraph mark is a break too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf::EncodeUtf8(c.Pasted));
        Main->MemoClip.SetText(c.Before);
        QTextCursor cursor = Form->Memo->textCursor();
        cursor.setPosition(c.Cursor);
        Form->Memo->setTextCursor(cursor);
        QGuiApplication::clipboard()->setText(Q(c.Pasted));
        Form->Memo->setFocus();
        Key(Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(Main->MemoClip.Text(), c.After);
    }
    // The paste was an edit: the change event ran and enabled the button.
    EXPECT_TRUE(Form->Button->isEnabled());
    // A break typed after a pasted one, even inside a pasted line, is CR LF; undo and redo bring
    // back each break as it was.
    Main->MemoClip.SetText(u"");
    QGuiApplication::clipboard()->setText("x\nyz");
    Key(Qt::Key_V, Qt::ControlModifier);
    Key(Qt::Key_Left);
    Key(Qt::Key_Return);
    EXPECT_EQ(Main->MemoClip.Text(), u"x\ny\r\nz");
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Main->MemoClip.Text(), u"x\nyz");
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Main->MemoClip.Text(), u"");
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Main->MemoClip.Text(), u"x\nyz");
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Main->MemoClip.Text(), u"x\ny\r\nz");
}

// The access key clicks during the key press itself, not 100 ms later, so a close that follows at
// once still finds the search done.
TEST_F(QtFormTest, AltSClicksAtOnce) {
    StartWithList(ThreeServices, u"q");
    Key(Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(Shell.Opened, (std::vector<std::u16string>{u"aa:q", u"bb:q"}));
}

TEST_F(QtFormTest, SpaceAndAClickOnTheBoxToggleATick) {
    StartWithList(ThreeServices);
    Form->List->setFocus();
    Form->List->setCurrentRow(2);
    Key(Qt::Key_Space);
    EXPECT_TRUE(Main->ListBoxSearch.Ticked(2));
    Key(Qt::Key_Space);
    EXPECT_FALSE(Main->ListBoxSearch.Ticked(2));

    // A click on row 0's tick box, found where the style draws it.
    QStyleOptionViewItem option;
    option.initFrom(Form->List);
    option.rect = Form->List->visualItemRect(Form->List->item(0));
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    const QRect box = Form->List->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator,
                                                          &option, Form->List);
    QTest::mouseClick(Form->List->viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_FALSE(Main->ListBoxSearch.Ticked(0));
    EXPECT_TRUE(Main->ListBoxSearch.Ticked(1));
}

TEST_F(QtFormTest, TypedLettersDoNotSearchTheList) {
    StartWithList("apple\nbanana\ncherry\n");
    Form->List->setFocus();
    Form->List->setCurrentRow(0);
    QTest::keyClicks(Form->List, "c");
    EXPECT_EQ(Form->List->currentRow(), 0);
}

TEST_F(QtFormTest, RowsKeepTextsWithNulsAndTheirTicksWhenRenamed) {
    StartWithList(ThreeServices);
    const std::u16string withNul(u"x\0y=", 4);
    Main->ListBoxSearch.ReplaceAll({withNul, u"z"});
    Main->ListBoxSearch.SetTicked(0, true);
    Form->List->setCurrentRow(0);
    Main->ListBoxSearch.SetText(0, withNul + u"!");
    EXPECT_EQ(Main->ListBoxSearch.Text(0), withNul + u"!");
    EXPECT_TRUE(Main->ListBoxSearch.Ticked(0));
    EXPECT_EQ(Form->List->currentRow(), 0);
    EXPECT_EQ(Main->ListBoxSearch.Count(), 2);
}

TEST_F(QtFormTest, SettingTheSameTextRaisesNoChangeEvent) {
    StartWithList(ThreeServices);
    int changes = 0;
    Main->MemoClip.OnChange = [&] { ++changes; };
    Main->MemoClip.SetText(u"abc");
    EXPECT_EQ(changes, 1);
    Main->MemoClip.SetText(u"abc");
    EXPECT_EQ(changes, 1);
    Main->MemoClip.SetText(u"a\nb");
    EXPECT_EQ(changes, 2);
    Main->MemoClip.SetText(u"a\nb");  // the same text again, line break included
    EXPECT_EQ(changes, 2);
    Main->MemoClip.Clear();
    EXPECT_EQ(changes, 3);
    QTest::keyClicks(Form->Memo, "q");
    EXPECT_EQ(changes, 4);
}

// A text that is set comes back exactly, whatever its line breaks; a break typed later is CR LF.
TEST_F(QtFormTest, MemoKeepsTheBreaksOfASetTextAndTypesCrLf) {
    StartWithList(ThreeServices);
    const std::u16string texts[] = {
        u"one\ntwo",
        u"one\r\ntwo",
        u"one\rtwo",
        u"one\u2029two",
        u"a\n\r\n\rb\n",
        u"\n",
        u"tab\tnbsp\u00A0ls\u2028end",
        u"日本語\nテキスト",
        u"\U0001F600\n",
    };
    for (const std::u16string& text : texts) {
        SCOPED_TRACE(Utf::EncodeUtf8(text));
        Main->MemoClip.SetText(text);
        EXPECT_EQ(Main->MemoClip.Text(), text);
    }
    Main->MemoClip.SetText(u"ab\ncd");
    QTextCursor cursor = Form->Memo->textCursor();
    cursor.setPosition(1);  // between a and b
    Form->Memo->setTextCursor(cursor);
    Form->Memo->setFocus();
    Key(Qt::Key_Return);
    EXPECT_EQ(Main->MemoClip.Text(), u"a\r\nb\ncd");
    cursor.setPosition(5);  // between c and d, behind the old break
    Form->Memo->setTextCursor(cursor);
    Key(Qt::Key_Return);
    EXPECT_EQ(Main->MemoClip.Text(), u"a\r\nb\nc\r\nd");
    cursor.setPosition(2);  // at the start of "b": the typed break goes, the two lines join
    Form->Memo->setTextCursor(cursor);
    Key(Qt::Key_Backspace);
    EXPECT_EQ(Main->MemoClip.Text(), u"ab\nc\r\nd");
}

TEST_F(QtFormTest, ClipboardTextArrivesBeforeTheWindowShowsAndEnablesTheButton) {
    StartWithList(ThreeServices, u"東京\nタワー");
    EXPECT_EQ(Main->MemoClip.Text(), u"東京\nタワー");
    EXPECT_TRUE(Form->Button->isEnabled());
    Form->Button->click();
    EXPECT_EQ(Shell.Opened.front(), u"aa:%E6%9D%B1%E4%BA%AC%0A%E3%82%BF%E3%83%AF%E3%83%BC");
}

// On a Wayland session the clipboard reaches the window with the keyboard focus, after the first
// showing found none: the capture runs once more then. The fake clipboard's script is what each
// look at it finds: at the showing, at the focus, and on.
TEST_F(QtFormTest, OnAWaylandSessionTheClipboardArrivesWithTheFocus) {
    WriteBytes(Dir / "search.lst", ThreeServices);
    WithFocus = &Clip;
    Form.emplace(App);
    Main.emplace(*Form, App, Clip, Shell, ListPlacesIn(Dir));
    Clip.Script = {{State::NoText, std::nullopt}, {State::Text, u"東京\nタワー"}};
    StartMainWindow(App, *Form, *Main, WithFocus);
    EXPECT_EQ(Main->MemoClip.Text(), u"");  // nothing yet at the showing
    ASSERT_TRUE(QTest::qWaitForWindowActive(&*Form));
    EXPECT_EQ(Main->MemoClip.Text(), u"東京\nタワー");
    EXPECT_TRUE(Form->Button->isEnabled());
    // Once decided, a later clipboard changes nothing.
    Main->MemoClip.SetText(u"");
    QGuiApplication::clipboard()->setText("later");
    QCoreApplication::processEvents();
    EXPECT_EQ(Main->MemoClip.Text(), u"");
}

TEST_F(QtFormTest, TextArrivingAfterTheFocusFillsTheBoxOnlyIfNothingWasTyped) {
    // The first edit ends the capture, also when the text is erased again before the clipboard
    // comes.
    struct Case {
        const char* Name;
        const char* Typed;
        int Erased;
        std::u16string Expected;
    };
    for (const Case& c :
         {Case{"nothing typed", "", 0, u"clip"}, Case{"typed first", "ab", 0, u"ab"},
          Case{"typed and erased", "ab", 2, u""}}) {
        SCOPED_TRACE(c.Name);
        WithFocus = &Clip;
        StartWithList(ThreeServices);  // the focus comes with no clipboard yet
        Clip.Script.push_back({State::Text, u"clip"});
        QTest::keyClicks(Form->Memo, c.Typed);
        for (int i = 0; i < c.Erased; ++i) QTest::keyClick(Form->Memo, Qt::Key_Backspace);
        QGuiApplication::clipboard()->setText("clip");  // what the compositor's offer raises
        QCoreApplication::processEvents();
        EXPECT_EQ(Main->MemoClip.Text(), c.Expected);
        Main.reset();
        Form.reset();
        Clip.Attempts = 0;
        Clip.Script = {{State::NoText, std::nullopt}};
    }
}

// On X the first showing alone decides, as the clipboard capture always has: the program's own
// start, which asks the desktop, makes no later capture there. (The offscreen platform is neither
// Wayland nor XWayland, as a plain X server is not.)
TEST_F(QtFormTest, OnXAClipboardAfterTheShowingIsNotTaken) {
    WriteBytes(Dir / "search.lst", ThreeServices);
    QGuiApplication::clipboard()->clear();
    QtClipboard clipboard;
    clipboard.OnlyWithFocus = true;
    Form.emplace(App);
    Main.emplace(*Form, App, clipboard, Shell, ListPlacesIn(Dir));
    StartMainWindow(App, *Form, *Main, clipboard);
    EXPECT_FALSE(clipboard.OnlyWithFocus);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&*Form));
    EXPECT_EQ(Main->MemoClip.Text(), u"");
    QGuiApplication::clipboard()->setText("clip");
    QCoreApplication::processEvents();
    EXPECT_EQ(Main->MemoClip.Text(), u"");
    EXPECT_FALSE(Form->Button->isEnabled());
    QGuiApplication::clipboard()->clear();
}

// Where the clipboard comes only with the focus, the capture's pause before the window has it
// waits for nothing and is skipped; with the focus, and elsewhere always, it is a real pause.
TEST_F(QtFormTest, ThePauseIsSkippedOnlyWhileTheClipboardCannotComeYet) {
    QtClipboard clipboard;
    std::chrono::milliseconds slept{};
    clipboard.Sleep = [&slept](std::chrono::milliseconds span) { slept += span; };
    const auto pause = [&] {
        slept = {};
        clipboard.Pause(100);
        return slept;
    };
    ASSERT_EQ(QGuiApplication::focusWindow(), nullptr);
    EXPECT_EQ(pause(), std::chrono::milliseconds(100));
    clipboard.OnlyWithFocus = true;
    EXPECT_EQ(pause(), std::chrono::milliseconds(0));
    StartWithList(ThreeServices);  // now a window of ours has the focus
    EXPECT_EQ(pause(), std::chrono::milliseconds(100));
    // The program's pause is the thread's sleep.
    const QtClipboard real;
    const auto start = std::chrono::steady_clock::now();
    real.Sleep(std::chrono::milliseconds(20));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

TEST_F(QtFormTest, CloseRequestWritesTheListAndOnlyPostsAQuit) {
    StartWithList(ThreeServices);
    Main->ListBoxSearch.SetTicked(0, false);
    EXPECT_FALSE(App.QuitPending());
    EXPECT_FALSE(Form->close());  // what the window manager's close does
    EXPECT_EQ(ReadBytes(Dir / "search.lst"),
              "\xEF\xBB\xBF"
              "#aa:\r\nbb:\r\n#cc:\r\n");
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(App.QuitPending());
    // The posted request ends the loop once it runs; the guard fails the test if it does not.
    bool guardFired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        guardFired = true;
        QCoreApplication::exit(1);
    });
    guard.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(guardFired);
    EXPECT_TRUE(Form->isVisible());
}

// The signals that end a session without a session manager (sway, i3, kill, a closed terminal,
// Ctrl+C): each is a close request, so the list is written, and the loop then ends with 0.
class QtFormSignal : public QtFormTest, public testing::WithParamInterface<int> {};

TEST_P(QtFormSignal, ClosesTheWindowAsACloseRequestDoes) {
    StartWithList(ThreeServices);
    Main->ListBoxSearch.SetTicked(0, false);
    ASSERT_EQ(raise(GetParam()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(App.QuitPending(), 5000);
    EXPECT_EQ(ReadBytes(Dir / "search.lst"),
              "\xEF\xBB\xBF"
              "#aa:\r\nbb:\r\n#cc:\r\n");
    EXPECT_TRUE(Boxes.isEmpty());
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
}

INSTANTIATE_TEST_SUITE_P(SessionEnd, QtFormSignal, testing::Values(SIGTERM, SIGHUP, SIGINT));

// Tick changes that can be written nowhere: the Yes/No box. Signals that come while it is up run
// no second close and stack no box; No keeps the window, Yes at the next signal lets it go.
TEST_F(QtFormTest, SignalsWhileTheQuestionIsUpStackNoBox) {
    StartWithList(ThreeServices);
    Main->ListBoxSearch.SetTicked(0, false);
    fs::remove(Dir / "search.lst");
    fs::create_directory(Dir / "search.lst");
    WriteBytes(Dir / "user", "a file where the user's folder would be");
    App.ShowBox = [this](const QString& text, const QString& title) {
        Boxes.push_back(title + " | " + text);
        raise(SIGTERM);
        raise(SIGHUP);
        QTest::qWait(200);  // the signals' requests arrive while the box is up
    };
    App.YesNoAnswer = BoxAnswer::No;
    ASSERT_EQ(raise(SIGTERM), 0);
    QTRY_COMPARE_WITH_TIMEOUT(Boxes.size(), 1, 5000);
    QTest::qWait(300);
    EXPECT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].startsWith("Tamsurin | ファイル \""));
    EXPECT_TRUE(Boxes[0].endsWith("このまま閉じますか？"));
    EXPECT_FALSE(App.QuitPending());
    EXPECT_TRUE(Form->isVisible());

    App.YesNoAnswer = BoxAnswer::Yes;
    ASSERT_EQ(raise(SIGTERM), 0);
    QTRY_VERIFY_WITH_TIMEOUT(App.QuitPending(), 5000);
    EXPECT_EQ(Boxes.size(), 2);
    EXPECT_TRUE(fs::is_directory(Dir / "search.lst"));
}

TEST_F(QtFormTest, MessageBoxUnderAPendingQuitEndsAtOnce) {
    StartWithList(ThreeServices);
    EXPECT_EQ(App.MessageBox(u"first", u"Tamsurin", BoxKind::ErrorOk), BoxAnswer::Ok);
    App.Terminate();
    EXPECT_EQ(App.MessageBox(u"second", u"Tamsurin", BoxKind::ErrorOk), BoxAnswer::NotShown);
    App.ShowError("third");
    EXPECT_EQ(Boxes, QStringList{"Tamsurin | first"});
    QCoreApplication::processEvents();  // take the posted request out of the queue
}

// A box comes over the program's window, modal to it, whichever window has the focus when it comes
// (another application's, a box of our own just gone): the real QMessageBox, not the test seam.
TEST_F(QtFormTest, BoxesBelongToTheMainWindowWhileAnotherWindowIsActive) {
    StartWithList(ThreeServices);
    // An earlier test's quit request ends every loop started after it, a box's too, until the
    // application's own loop has run once (it clears the request as it ends).
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    QWidget other;
    other.setWindowTitle("other");
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_EQ(QApplication::activeWindow(), &other);

    App.ShowBox = nullptr;
    struct Seen {
        QWidget* owner = nullptr;
        QString text;
        Qt::WindowModality modality = Qt::NonModal;
    };
    std::vector<Seen> seen;
    const auto answerTheBox = [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen.push_back({box->parentWidget(), box->text(), box->windowModality()});
        box->done(QMessageBox::No);
    };
    QTimer::singleShot(0, answerTheBox);
    EXPECT_EQ(App.MessageBox(u"書き込めません", u"Tamsurin", BoxKind::ErrorOk), BoxAnswer::Ok);
    QTimer::singleShot(0, answerTheBox);
    EXPECT_EQ(App.MessageBox(u"閉じますか", u"Tamsurin", BoxKind::WarningYesNo), BoxAnswer::No);

    ASSERT_EQ(seen.size(), 2U);
    for (const Seen& box : seen) {
        EXPECT_EQ(box.owner, &*Form) << box.text.toStdString();
        EXPECT_NE(box.modality, Qt::NonModal) << box.text.toStdString();
    }
}

// The window leaves as soon as the loop ends, which is as soon as the close has saved the list:
// not with the teardown after it, which a long list makes long.
TEST_F(QtFormTest, TheWindowIsHiddenAsSoonAsTheLoopEnds) {
    WriteBytes(Dir / "search.lst", ThreeServices);
    QtClipboard clipboard;
    Form.emplace(App);
    Main.emplace(*Form, App, clipboard, Shell, ListPlacesIn(Dir));
    bool shownInTheLoop = false;
    QTimer::singleShot(0, &*Form, [this, &shownInTheLoop] {
        shownInTheLoop = Form->isVisible();
        Main->Close();
    });
    EXPECT_EQ(RunMainWindow(App, *Form, *Main, clipboard), 0);
    EXPECT_TRUE(shownInTheLoop);
    EXPECT_FALSE(Form->isVisible());
}

TEST_F(QtFormTest, OutOfMemoryIsSaidInJapaneseUnderTheProgramsTitle) {
    StartWithList(ThreeServices);
    EXPECT_FALSE(App.Dispatch([] { throw std::bad_alloc(); }));
    EXPECT_EQ(Boxes, QStringList{Q(u"Tamsurin | メモリが足りません")});
}

TEST_F(QtFormTest, MissingListShowsOneMessageAndLeavesTheEmptyFile) {
    Start();
    EXPECT_EQ(Boxes, QStringList{Q(u"Tamsurin | search.lstがありません")});
    EXPECT_TRUE(App.QuitPending());
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(fs::exists(Dir / "search.lst"));
    EXPECT_EQ(Main->ListBoxSearch.Count(), 0);
    QCoreApplication::processEvents();
}

TEST_F(QtFormTest, FailedWriteAsksAndNoKeepsTheWindow) {
    StartWithList(ThreeServices);
    Main->ListBoxSearch.SetTicked(2, true);  // a change to lose: the close asks first
    // A directory where the list file was, a file where the user's folder would be: no write can
    // be made, with any rights.
    fs::remove(Dir / "search.lst");
    fs::create_directory(Dir / "search.lst");
    WriteBytes(Dir / "user", "x");
    Form->close();  // answered No
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(
        Boxes[0].startsWith(Q(u"Tamsurin | ファイル \"" + ListPath() + u"\" を作成できません。")))
        << Boxes[0].toStdString();
    EXPECT_FALSE(App.QuitPending());
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Main->ListBoxSearch.Count(), 3);

    fs::remove(Dir / "search.lst");
    Form->close();  // the next close request writes again and goes ahead
    EXPECT_TRUE(App.QuitPending());
    EXPECT_EQ(ReadBytes(Dir / "search.lst"),
              "\xEF\xBB\xBF"
              "aa:\r\nbb:\r\ncc:\r\n");
    QCoreApplication::processEvents();
}

TEST_F(QtFormTest, FailedReadGoesToTheErrorBoxAndTheWindowStillOpens) {
    StartWithList(
        "\xEF\xBB\xBF"
        "a=\n\xFF\n");
    ASSERT_EQ(Boxes.size(), 2);
    EXPECT_TRUE(Boxes[0].startsWith(QCoreApplication::applicationName() + " | "))
        << Boxes[0].toStdString();
    EXPECT_EQ(Boxes[1], Q(u"Tamsurin | サーチエンジンリストが空です"));
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(App.QuitPending());
    QCoreApplication::processEvents();
}

// The whole press, from the button's click to the return into the loop, with the real launcher and
// a handler that is slow to start: it must not wait for any of the 100.
TEST_F(QtFormTest, APressWith100TickedServicesReturnsAtOnceAndOpensThemInOrder) {
    std::string list = "\xEF\xBB\xBF";
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        list += "https://s" + std::to_string(i) + ".example/?q=\r\n";
        expected += "https://s" + std::to_string(i) + ".example/?q=%E6%A4%9C%E7%B4%A2+1%0D%0A2\n";
    }
    WriteBytes(Dir / "search.lst", list);
    StubHandler stub(Dir);
    AddressHandOver shell;
    Clip.Script = {FakeClipboard::Attempt{State::Text, u"検索 1\r\n2"}};
    Form.emplace(App);
    Main.emplace(*Form, App, Clip, shell, ListPlacesIn(Dir));
    StartMainWindow(App, *Form, *Main);
    ASSERT_EQ(Main->ListBoxSearch.Count(), 100);

    stub.HoldBack();
    const auto start = std::chrono::steady_clock::now();
    Form->Button->click();
    const auto took = std::chrono::steady_clock::now() - start;
    // Back in the loop while every handler is held back: the press waited for none of them.
    EXPECT_EQ(ReadBytes(stub.Record), "");
    stub.LetGo();
    std::cout << "press with 100 ticked services: "
              << std::chrono::duration<double, std::milli>(took).count() << " ms\n";
    EXPECT_EQ(stub.WaitForRecord(100), expected);
}

// Ctrl+Alt is how AltGr arrives on some setups, and how some layouts type "@" and other marks: it
// types its character, while Alt alone with a letter still types nothing, typed before or after.
// The second Alt+S finds the button enabled by the "@" and searches for it, typing nothing.
TEST_F(QtFormTest, CtrlAltTypesItsCharacterWhileAltWithALetterStillDoesNot) {
    StartWithList(ThreeServices);
    ASSERT_EQ(Focused(), Form->Memo);
    Key(Qt::Key_S, Qt::AltModifier);
    Key(Qt::Key_At, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(Main->MemoClip.Text(), u"@");
    EXPECT_TRUE(Form->Button->isEnabled());
    EXPECT_TRUE(Shell.Opened.empty());
    Key(Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(Main->MemoClip.Text(), u"@");
    EXPECT_EQ(Shell.Opened, (std::vector<std::u16string>{u"aa:@", u"bb:@"}));
}

}  // namespace
