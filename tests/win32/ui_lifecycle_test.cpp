// Start-up, the first showing, close requests and the end of a session, the message boxes under a
// pending quit request, and the clipboard port on the system's clipboard.

#include <objbase.h>

#include <thread>

#include "ports/failure.h"
#include "ui_support.h"

namespace {

using namespace UiTest;

constexpr wchar_t Missing[] = L"search.lstがありません";
constexpr wchar_t Empty[] = L"サーチエンジンリストが空です";

std::string EmptyListBytes() { return GetACP() == CP_UTF8 ? "\xEF\xBB\xBF" : ""; }

class LifecycleTest : public ProgramTest {};

TEST_F(LifecycleTest, MissingListShowsOneBoxClosesAndWritesEmptyList) {
    Start(std::nullopt);
    ASSERT_EQ(Boxes.size(), 1u) << "the second box ends at once under the pending quit request";
    EXPECT_EQ(Boxes[0].Text, Missing);
    EXPECT_EQ(Boxes[0].Caption, L"Tamsurin");
    EXPECT_EQ(Boxes[0].Flags, 16u);
    EXPECT_EQ(Boxes[0].Owner, Main()) << "the main window owns the program's boxes";
    EXPECT_TRUE(Quit());
    EXPECT_TRUE(IsWindowVisible(Main())) << "shown all the same, the quit taken by the loop";
    ASSERT_TRUE(std::filesystem::exists(Dir / "search.lst"));
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), EmptyListBytes());
    EXPECT_EQ(RunLoop(), 0);
}

TEST_F(LifecycleTest, EmptyListShowsItsBoxAndCloses) {
    Start("");
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, Empty);
    EXPECT_TRUE(Quit());
}

TEST_F(LifecycleTest, UnreadableListShowsStandardErrorBoxThenEmptyListAndWindowStillBuilt) {
    WriteBytes(Dir / "search.lst", "a\r\n");
    // Held open for writing with no sharing: the program's read fails.
    const HANDLE held =
        CreateFileW((Dir / "search.lst").wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Create(std::nullopt);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Caption, ExecutableTitle()) << "the application title, not \"Tamsurin\"";
    EXPECT_EQ(Boxes[0].Flags, static_cast<UINT>(MB_OK | MB_ICONERROR));
    EXPECT_FALSE(Boxes[0].Text.empty());
    EXPECT_TRUE(IsWindow(Main()));
    EXPECT_EQ(Program->Logic.ListBoxSearch.Count(), 0);
    Show();
    CloseHandle(held);
    ASSERT_GE(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[1].Text, Empty);
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "a\r\n")
        << "a list that could not be read is never overwritten";
}

TEST_F(LifecycleTest, ClipboardTextAtStartReachesTextBoxAndEnablesButton) {
    struct Case {
        std::optional<std::wstring> Clipboard;
        UINT Format;
        std::u16string Memo;
        bool Enabled;
    };
    for (const Case& c :
         {Case{L"two\r\nlines", CF_UNICODETEXT, u"two\r\nlines", true},
          Case{std::wstring(L"ab\0cd", 5), CF_UNICODETEXT, u"ab", true},
          Case{L"ansi only", CF_TEXT, u"ansi only", true},
          Case{L"   ", CF_UNICODETEXT, u"   ", true}, Case{L"", CF_UNICODETEXT, u"", false},
          Case{std::nullopt, CF_UNICODETEXT, u"", false}}) {
        Program.reset();
        SetClipboardUnicode(c.Clipboard, c.Format);
        Start("a\r\n");
        EXPECT_EQ(Program->Logic.MemoClip.Text(), c.Memo) << Utf::EncodeUtf8(c.Memo);
        EXPECT_EQ(Program->Logic.BtnExecute.Enabled(), c.Enabled) << Utf::EncodeUtf8(c.Memo);
        EXPECT_TRUE(Boxes.empty());
        EXPECT_FALSE(Quit());
    }
}

TEST_F(LifecycleTest, CloseRequestWritesListPostsQuitAndKeepsWindow) {
    Start("https://a/?q=\r\nhttps://b/?q=\r\n");
    Program->Logic.ListBoxSearch.SetTicked(1, false);
    SendMessageW(Main(), WM_CLOSE, 0, 0);
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "https://a/?q=\r\n#https://b/?q=\r\n");
    EXPECT_TRUE(Quit());
    EXPECT_TRUE(IsWindow(Main()));
    EXPECT_TRUE(IsWindowVisible(Main()));
    EXPECT_EQ(Program->Logic.ListBoxSearch.Count(), 2) << "the window and its controls stay whole";
    EXPECT_EQ(RunLoop(), 0) << "the loop ends at the quit request";
    EXPECT_TRUE(IsWindow(Main())) << "destroyed only when the program ends";
}

TEST_F(LifecycleTest, CloseMessageToApplicationWindowIsCloseRequest) {
    Start("#x\r\n");
    Program->Logic.ListBoxSearch.SetTicked(0, true);
    SendMessageW(Program->Services.Hwnd(), WM_CLOSE, 0, 0);
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "x\r\n");
    EXPECT_TRUE(Quit());
}

// A tick change that can be written neither beside the program nor into the user's copy: the
// Yes/No box asks, owned by the main window even while another program's window is active, its
// default button No; anything but Yes keeps the window. The session's query is answered yes at
// once, without a box: the session's end saves without asking.
TEST_F(LifecycleTest, TickChangeWrittenNowhereAsksAndOnlyYesLetsTheWindowGo) {
    Start("a\r\n");
    ChangeATickThatCanBeSavedNowhere();
    // Another top-level window is the active one (as another program's would be).
    const HWND other =
        CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(other);
    SetActiveWindow(other);
    Pump();
    RecordedBoxAnswer = IDNO;
    SendMessageW(Main(), WM_CLOSE, 0, 0);
    DestroyWindow(other);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Owner, Main()) << "the box belongs to the window";
    EXPECT_EQ(Boxes[0].Caption, L"Tamsurin");
    EXPECT_EQ(Boxes[0].Flags, static_cast<UINT>(MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2));
    EXPECT_EQ(Boxes[0].Text.rfind(
                  L"ファイル \"" + (Dir / "search.lst").wstring() + L"\" を作成できません。", 0),
              0u);
    EXPECT_FALSE(Quit());
    EXPECT_TRUE(IsWindowVisible(Main()));
    EXPECT_EQ(SendMessageW(Main(), WM_QUERYENDSESSION, 0, 0), TRUE)
        << "the session's query is answered at once";
    EXPECT_EQ(Boxes.size(), 1u) << "no question at the session's query";
    EXPECT_FALSE(Quit()) << "the end-session query is no close request";
    RecordedBoxAnswer = IDYES;
    SendMessageW(Main(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(Quit()) << "Yes lets the changes go";
    DrainQuit();
    QuitTaken = false;

    // Writable again: the close writes and goes without asking.
    std::filesystem::remove(Dir / "search.lst");
    SendMessageW(Main(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(Quit());
    EXPECT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "#a\r\n");
}

// The real Yes/No box (the system's own, not a recorder): Enter pressed by reflex answers No, and
// the window stays with its tick change.
TEST_F(LifecycleTest, EnterInTheCloseQuestionAnswersNo) {
    Start("a\r\n");
    ChangeATickThatCanBeSavedNowhere();
    static int answered;
    static HWND owner;
    answered = 0;
    owner = nullptr;
    Win32::Application::MessageBoxHook = [](HWND boxOwner, LPCWSTR text, LPCWSTR caption,
                                            UINT flags) {
        owner = boxOwner;
        return answered = ::MessageBoxW(boxOwner, text, caption, flags);
    };
    std::thread user([] {
        for (int tries = 0; tries < 200; ++tries) {
            Sleep(50);
            const HWND box = BoxOfOurs();
            if (!box) continue;
            Sleep(200);
            PostMessageW(box, WM_KEYDOWN, VK_RETURN, 0);
            PostMessageW(box, WM_KEYUP, VK_RETURN, 0);
            return;
        }
    });
    SendMessageW(Main(), WM_CLOSE, 0, 0);
    user.join();
    Win32::Application::MessageBoxHook = RecordBox;
    EXPECT_EQ(answered, IDNO);
    EXPECT_EQ(owner, Main());
    EXPECT_FALSE(Quit());
    EXPECT_TRUE(IsWindowVisible(Main()));
    EXPECT_FALSE(Program->Logic.ListBoxSearch.Ticked(0));
}

// A list beside the program that became read-only: with no tick changed nothing is written and
// nothing asked; a tick change goes into the user's copy, and the close is not held.
TEST_F(LifecycleTest, ReadOnlyListCarriesATickChangeIntoTheUsersCopy) {
    Start("a\r\n");
    const std::wstring list = (Dir / "search.lst").wstring();
    ASSERT_TRUE(SetFileAttributesW(list.c_str(), FILE_ATTRIBUTE_READONLY));
    SendMessageW(Main(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(Quit());
    EXPECT_FALSE(std::filesystem::exists(Dir / "user"));
    DrainQuit();
    QuitTaken = false;
    Program->Logic.ListBoxSearch.SetTicked(0, false);
    SendMessageW(Main(), WM_CLOSE, 0, 0);
    EXPECT_EQ(ReadBytes(Dir / "user" / "search.lst"), "#a\r\n");
    EXPECT_TRUE(Quit());
    EXPECT_TRUE(Boxes.empty());
    SetFileAttributesW(list.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "a\r\n");
}

TEST_F(LifecycleTest, MessageBoxUnderPendingQuitEndsAtOnceAndLeavesRequest) {
    Start("a\r\n");
    Win32::Application::MessageBoxHook = ::MessageBoxW;  // the real box
    PostQuitMessage(0);
    const auto start = std::chrono::steady_clock::now();
    Program->Services.MessageBox(u"box", u"Tamsurin", BoxKind::ErrorOk);
    Program->Services.ShowError(u"error");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_TRUE(Quit());

    // Without a quit request the box is shown, owned by the main window.
    Win32::Application::MessageBoxHook = RecordBox;
    DrainQuit();
    QuitTaken = false;
    SetForegroundWindow(Main());
    Pump(2000, [&] { return GetActiveWindow() == Main(); });
    Program->Services.MessageBox(u"box", u"Tamsurin", BoxKind::ErrorOk);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Owner, Main());
}

TEST_F(LifecycleTest, FailureTextsOfAnyKindReachTheErrorBoxAsWritten) {
    Create("a\r\n");
    struct Case {
        std::function<void()> Throw;
        std::wstring Shown;
        std::wstring Caption;
    };
    const std::vector<Case> cases{
        {[] { throw Failure(u"リストを書けません"); }, L"リストを書けません", ExecutableTitle()},
        {[] { throw std::runtime_error("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E error"); },
         L"日本語 error", ExecutableTitle()},
        // Not UTF-8: the system's code page (1252 in this prefix).
        {[] { throw std::runtime_error("caf\xE9"); }, std::wstring(L"caf") + wchar_t(0xE9),
         ExecutableTitle()},
        // Out of memory: in the program's own words, under its own title.
        {[] { throw std::bad_alloc(); }, L"メモリが足りません", L"Tamsurin"},
    };
    for (const Case& c : cases) {
        Boxes.clear();
        EXPECT_FALSE(Program->Services.Dispatch(c.Throw));
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes[0].Text, c.Shown);
        EXPECT_EQ(Boxes[0].Caption, c.Caption);
        EXPECT_EQ(Boxes[0].Flags, static_cast<UINT>(MB_OK | MB_ICONERROR));
    }
}

TEST_F(LifecycleTest, StartThatCannotHaveItsApartmentSaysSoInJapaneseAndExitsWithItsCode) {
    // This thread already in the multi-threaded apartment: the program's own cannot be had.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    const int code = Win32::RunProgram(GetModuleHandleW(nullptr), ListPlacesIn(Dir));
    CoUninitialize();
    EXPECT_EQ(code, Win32::ExitStartFailed);
    EXPECT_NE(code, 0);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text.rfind(L"ウィンドウを作成できないため、Tamsurinを起動できません", 0), 0u)
        << "the program's own words first";
    EXPECT_GT(Boxes[0].Text.size(),
              std::wstring(L"ウィンドウを作成できないため、Tamsurinを起動できません").size())
        << "then the system's reason";
    EXPECT_EQ(Boxes[0].Caption, L"Tamsurin");
    EXPECT_EQ(Boxes[0].Flags, static_cast<UINT>(MB_OK | MB_ICONERROR));
    EXPECT_FALSE(std::filesystem::exists(Dir / "search.lst")) << "nothing written";
}

// The port itself on the system's clipboard.
class ClipboardPortTest : public ProgramTest {};

TEST_F(ClipboardPortTest, ReadsUpToFirstNulAndNeverPastTheBlock) {
    Create("a\r\n");
    Win32::Clipboard& clipboard = Program->SystemClipboard;

    // A block that its owner filled to the end without a NUL: the read stops at the block's end
    // (Windows hands the block over as it is; Wine puts a NUL in its last unit).
    SetClipboardUnicode(L"abcdefgh", CF_UNICODETEXT, 4 * sizeof(wchar_t));
    ASSERT_TRUE(clipboard.Open());
    EXPECT_TRUE(clipboard.HasText());
    const std::optional<std::u16string> text = clipboard.UnicodeText();
    clipboard.Close();
    ASSERT_TRUE(text);
    EXPECT_LE(text->size(), 4u);
    EXPECT_EQ(text->substr(0, 3), u"abc");

    SetClipboardUnicode(std::nullopt);
    ASSERT_TRUE(clipboard.Open());
    EXPECT_FALSE(clipboard.HasText());
    EXPECT_FALSE(clipboard.UnicodeText());
    clipboard.Close();
    clipboard.Close();  // harmless when not open
}

TEST_F(ClipboardPortTest, NestedOpenSucceedsAndAnotherWindowsHoldFailsWithSystemText) {
    Create("a\r\n");
    Win32::Clipboard& clipboard = Program->SystemClipboard;
    ASSERT_TRUE(clipboard.Open());
    EXPECT_TRUE(clipboard.Open()) << "the clipboard object's inner open, same window";
    clipboard.Close();
    clipboard.Close();

    ASSERT_TRUE(OpenClipboard(Main()));  // another window holds it
    EXPECT_FALSE(clipboard.Open());
    SetLastError(0);
    EXPECT_FALSE(clipboard.LastErrorText().empty());
    EXPECT_NE(clipboard.LastErrorText(), u"Error 0") << "the open's own error, kept";
    CloseClipboard();
    EXPECT_TRUE(clipboard.Open());
    clipboard.Close();

    const auto start = std::chrono::steady_clock::now();
    clipboard.Pause(100);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(95));
}

}  // namespace
