// A close that waits for another window's save, and the end of a session: the window answers
// messages while its save waits and shows that it is saving, answers the session's query at once,
// saves at the session's end without a question, and tells the system why it holds that end only
// while the save runs.

#include <chrono>
#include <thread>

#include "ports/files.h"
#include "ui_support.h"

namespace {

using namespace UiTest;

constexpr wchar_t SavingReason[] = L"サーチエンジンリストを保存しています";

// What the system was told and asked at the session's end, in order; the list file's bytes beside
// each reason, to show that the reason stood while the save ran.
struct SessionCall {
    std::string What;
    std::wstring Reason;
    std::string ListBytes;
};
std::vector<SessionCall> SessionCalls;

BOOL WINAPI RecordReasonCreate(HWND, LPCWSTR reason) {
    SessionCalls.push_back({"reason", reason, ReadBytes(ListDirectory / "search.lst")});
    return TRUE;
}
BOOL WINAPI RecordReasonDestroy(HWND) {
    SessionCalls.push_back({"reason gone", L"", ReadBytes(ListDirectory / "search.lst")});
    return TRUE;
}
void WINAPI RecordEndProcess(UINT code) {
    SessionCalls.push_back({"end " + std::to_string(code), L"", ""});
}
void WINAPI RecordEndWithoutDetach(UINT code) {
    SessionCalls.push_back({"end without detach " + std::to_string(code), L"", ""});
}

class SessionTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        SessionCalls.clear();
        Win32::MainWindow::BlockReasonCreate = RecordReasonCreate;
        Win32::MainWindow::BlockReasonDestroy = RecordReasonDestroy;
        Win32::MainWindow::EndProcess = RecordEndProcess;
        Win32::MainWindow::EndProcessWithoutDetach = RecordEndWithoutDetach;
    }
    void TearDown() override {
        Win32::MainWindow::BlockReasonCreate = ::ShutdownBlockReasonCreate;
        Win32::MainWindow::BlockReasonDestroy = ::ShutdownBlockReasonDestroy;
        Win32::MainWindow::EndProcess = ::ExitProcess;
        Win32::MainWindow::EndProcessWithoutDetach = RecordEndWithoutDetachOfTests;
        Win32::Application::MessageBoxHook = RecordBox;
        ProgramTest::TearDown();
    }
    std::wstring MemoText() const {
        std::wstring text(static_cast<size_t>(GetWindowTextLengthW(MemoWindow())) + 1, L'\0');
        text.resize(static_cast<size_t>(
            GetWindowTextW(MemoWindow(), text.data(), static_cast<int>(text.size()))));
        return text;
    }
};

constexpr wchar_t SavingCaption[] = L"Tamsurin - 保存しています…";

std::wstring CaptionOf(HWND window) {
    wchar_t text[128] = {};
    GetWindowTextW(window, text, 128);
    return text;
}

// Another window holds the list's lock for a second. The keys typed and the close requested in
// that second are posted to the window as the system delivers them: a window frozen in its wait
// would still have them queued when its close ended. Meanwhile the window shows that it is saving
// (caption and wait cursor); close requests of every kind (the close button's WM_CLOSE, Alt+F4's
// SC_CLOSE, the application window's close) are that same close, the session's query is answered
// at once, and the window stays until its close is done.
TEST_F(SessionTest, WindowTakesInputAndShowsItsSaveWhileItsCloseWaitsForAnothersSave) {
    Start("a\r\nb\r\n");
    Program->Logic.ListBoxSearch.SetTicked(1, false);
    HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HWND memo = MemoWindow(), main = Main(), application = Program->Services.Hwnd();
    std::wstring captionDuring;
    bool savingShown = false, visibleDuring = false;
    LRESULT queryAnswer = -1;
    ULONGLONG queryTook = 0;
    std::thread other([&] {
        const Platform::ListFileLock held((ListDirectory / "search.lst").u16string());
        SetEvent(taken);
        Sleep(300);
        PostMessageW(memo, WM_CHAR, L'x', 0);
        PostMessageW(memo, WM_CHAR, L'y', 0);
        PostMessageW(main, WM_CLOSE, 0, 0);              // the close button, pressed again
        PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);  // Alt+F4
        PostMessageW(application, WM_CLOSE, 0, 0);       // a close from outside
        const ULONGLONG asked = GetTickCount64();
        queryAnswer = SendMessageW(main, WM_QUERYENDSESSION, 0, 0);
        queryTook = GetTickCount64() - asked;
        Sleep(200);
        captionDuring = CaptionOf(main);
        savingShown = Program->View.ShowsSaving();
        visibleDuring = IsWindowVisible(main) != FALSE;
        Sleep(400);
    });
    WaitForSingleObject(taken, INFINITE);
    const ULONGLONG start = GetTickCount64();
    SendMessageW(Main(), WM_CLOSE, 0, 0);
    const ULONGLONG waited = GetTickCount64() - start;
    other.join();
    CloseHandle(taken);
    EXPECT_EQ(MemoText(), L"xy");
    EXPECT_GE(waited, 900u);
    EXPECT_EQ(captionDuring, SavingCaption);
    EXPECT_TRUE(savingShown);
    EXPECT_TRUE(visibleDuring);
    EXPECT_EQ(queryAnswer, TRUE);
    EXPECT_LT(queryTook, 200u) << "the session's query waited for the save";
    EXPECT_TRUE(Boxes.empty());
    EXPECT_TRUE(SessionCalls.empty()) << "no session reason for a close's wait";
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "a\r\n#b\r\n");
    EXPECT_TRUE(Quit());
    Pump();  // the requests that came during the wait: none is a second close
    EXPECT_EQ(CaptionOf(Main()), L"Tamsurin");
    EXPECT_FALSE(Program->View.ShowsSaving());
    EXPECT_TRUE(Boxes.empty());
}

// The wait ends without the lock: the box says so, the window shows its own caption again above
// it, and "No" keeps the window, as it was before the close.
TEST_F(SessionTest, ACloseWhoseWaitEndsKeepsTheWindowAndItsCaption) {
    Start("a\r\nb\r\n");
    Program->Logic.ListBoxSearch.SetTicked(1, false);
    WriteBytes(Dir / "user", "a file where the user's folder would be");
    Platform::SetListFileLockWait(std::chrono::milliseconds(600));
    HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread other([&] {
        const Platform::ListFileLock held((ListDirectory / "search.lst").u16string());
        SetEvent(taken);
        WaitForSingleObject(release, 10000);
    });
    WaitForSingleObject(taken, INFINITE);
    static std::wstring captionAtBox;
    static HWND main;
    main = Main();
    Win32::Application::MessageBoxHook = [](HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags) {
        captionAtBox = CaptionOf(main);
        return RecordBox(owner, text, caption, flags);
    };
    RecordedBoxAnswer = IDNO;
    SendMessageW(Main(), WM_CLOSE, 0, 0);
    SetEvent(release);
    other.join();
    CloseHandle(taken);
    CloseHandle(release);
    Platform::SetListFileLockWait(std::chrono::seconds(Platform::ListFileLockWaitSeconds));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Owner, Main());
    EXPECT_EQ(captionAtBox, L"Tamsurin");
    EXPECT_FALSE(Quit());
    EXPECT_TRUE(IsWindowVisible(Main()));
    EXPECT_EQ(CaptionOf(Main()), L"Tamsurin");
    EXPECT_FALSE(Program->View.ShowsSaving());
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "a\r\nb\r\n");
}

// A log-off forced without a query: the window saves at the session's end, as the close would,
// telling the system why it holds the end meanwhile, and then ends the process.
TEST_F(SessionTest, SessionEndWithoutAQuerySavesTheList) {
    Start("a\r\nb\r\n");
    Program->Logic.ListBoxSearch.SetTicked(1, false);
    SendMessageW(Main(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "a\r\n#b\r\n");
    ASSERT_EQ(SessionCalls.size(), 3u);
    EXPECT_EQ(SessionCalls[0].What, "reason");
    EXPECT_EQ(SessionCalls[0].Reason, SavingReason);
    EXPECT_EQ(SessionCalls[0].ListBytes, "a\r\nb\r\n") << "given before the save";
    EXPECT_EQ(SessionCalls[1].What, "reason gone");
    EXPECT_EQ(SessionCalls[1].ListBytes, "a\r\n#b\r\n") << "kept until the save ended";
    EXPECT_EQ(SessionCalls[2].What, "end 0");
    EXPECT_TRUE(Boxes.empty());
}

// The query is answered yes at once and saves nothing; the end saves, with the reason given only
// while it does; an end with nothing left to save gives no reason; a session that goes on after all
// (FALSE) ends nothing.
TEST_F(SessionTest, QueryIsAnsweredAtOnceAndTheEndSavesOnlyWhatIsUnsaved) {
    Start("a\r\nb\r\n");
    Program->Logic.ListBoxSearch.SetTicked(0, false);
    EXPECT_EQ(SendMessageW(Main(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "a\r\nb\r\n") << "the query saves nothing";
    EXPECT_TRUE(SessionCalls.empty()) << "no reason without a save";
    EXPECT_FALSE(Quit()) << "the query is no close request";

    SendMessageW(Main(), WM_ENDSESSION, FALSE, 0);  // another program refused: the session goes on
    EXPECT_TRUE(SessionCalls.empty());
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "a\r\nb\r\n");

    SendMessageW(Main(), WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "#a\r\nb\r\n");
    ASSERT_EQ(SessionCalls.size(), 3u);
    EXPECT_EQ(SessionCalls[0].Reason, SavingReason);
    EXPECT_EQ(SessionCalls[1].What, "reason gone");
    EXPECT_EQ(SessionCalls[2].What, "end 0");

    // Saved and unchanged: the end writes nothing (a save would make the file anew) and says no
    // reason.
    std::filesystem::remove(Dir / "search.lst");
    SessionCalls.clear();
    SendMessageW(Main(), WM_ENDSESSION, TRUE, 0);
    EXPECT_FALSE(std::filesystem::exists(Dir / "search.lst"));
    ASSERT_EQ(SessionCalls.size(), 1u);
    EXPECT_EQ(SessionCalls[0].What, "end 0");

    // A tick changed since goes in at the end, carried into the file as it now is.
    WriteBytes(Dir / "search.lst", "#a\r\nb\r\nc\r\n");
    Program->Logic.ListBoxSearch.SetTicked(1, false);
    SendMessageW(Main(), WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "#a\r\n#b\r\nc\r\n");
    EXPECT_EQ(SessionCalls.back().What, "end 0");
    EXPECT_TRUE(Boxes.empty());
}

// A forced log-off never asks a question, whatever cannot be saved: tick changes that can be
// written nowhere are lost with the session, without a box, and the process ends. Also when the
// session ends while the close's own question is up: its save is made, without asking again.
TEST_F(SessionTest, AForcedLogOffNeverAsksAQuestion) {
    Start("a\r\nb\r\n");
    ChangeATickThatCanBeSavedNowhere();
    SendMessageW(Main(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    SendMessageW(Main(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_TRUE(Boxes.empty());
    ASSERT_FALSE(SessionCalls.empty());
    EXPECT_EQ(SessionCalls.back().What, "end 0");
    EXPECT_FALSE(Quit());

    // The close asks; while its box is up the obstacle goes and the session ends: the end saves,
    // without a second box.
    Program->Logic.ListBoxSearch.SetTicked(1, false);
    SessionCalls.clear();
    static HWND main;
    main = Main();
    Win32::Application::MessageBoxHook = [](HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags) {
        const int answer = RecordBox(owner, text, caption, flags);
        std::filesystem::remove(ListDirectory / "search.lst");
        SendMessageW(main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        return answer;
    };
    RecordedBoxAnswer = IDNO;
    SendMessageW(Main(), WM_CLOSE, 0, 0);
    EXPECT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "#a\r\n#b\r\n");
    ASSERT_EQ(SessionCalls.size(), 3u);
    EXPECT_EQ(SessionCalls[0].What, "reason");
    EXPECT_EQ(SessionCalls[2].What, "end 0");
}

}  // namespace
