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
// When each came, and how many boxes had been shown by then.
struct SessionCall {
    std::string What;
    std::wstring Reason;
    std::string ListBytes;
    ULONGLONG At = GetTickCount64();
    size_t BoxesBefore = Boxes.size();
};
std::vector<SessionCall> SessionCalls;
// Set when the system is first told why the session waits: the session's save is under way.
HANDLE SavingBegan = nullptr;

BOOL WINAPI RecordReasonCreate(HWND, LPCWSTR reason) {
    SessionCalls.push_back({"reason", reason, ReadBytes(ListDirectory / "search.lst")});
    if (SavingBegan) SetEvent(SavingBegan);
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
void RecordHold(DWORD milliseconds) {
    SessionCalls.push_back({"hold " + std::to_string(milliseconds), L"", ""});
}

std::vector<std::string> WhatCame() {
    std::vector<std::string> calls;
    for (const SessionCall& call : SessionCalls) calls.push_back(call.What);
    return calls;
}

constexpr wchar_t TicksLost[] = L"チェックの変更を保存できませんでした。";

class SessionTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        SessionCalls.clear();
        Win32::MainWindow::BlockReasonCreate = RecordReasonCreate;
        Win32::MainWindow::BlockReasonDestroy = RecordReasonDestroy;
        Win32::MainWindow::EndProcess = RecordEndProcess;
        Win32::MainWindow::EndProcessWithoutDetach = RecordEndWithoutDetach;
        Win32::MainWindow::HoldSessionEnd = RecordHold;
        SavingBegan = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    void TearDown() override {
        Win32::MainWindow::HoldSessionEnd = Win32::MainWindow::HoldWhileAnsweringSent;
        CloseHandle(SavingBegan);
        SavingBegan = nullptr;
        Platform::SetListFileLockWait(std::chrono::seconds(Platform::ListFileLockWaitSeconds));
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
    // Not lost unsaid: the system's screen of programs that hold the end says why, for a while.
    EXPECT_EQ(WhatCame(), (std::vector<std::string>{"reason", "reason gone", "reason", "hold 6000",
                                                    "reason gone", "end 0"}));
    ASSERT_EQ(SessionCalls.size(), 6u);
    EXPECT_EQ(SessionCalls[2].Reason.rfind(TicksLost, 0), 0u);
    EXPECT_GT(SessionCalls[2].Reason.size(), std::wstring(TicksLost).size()) << "and the reason";
    EXPECT_LE(SessionCalls[2].Reason.size(), 255u);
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

// The session ends while a close waits for another window's save: the session's save joins that
// wait, within its bound, not a wait of its own after it. When the lock comes free it saves, and
// the process ends at once; when it does not, the save gives up when the close would have, and the
// system is told that the tick change was lost. Never a question.
TEST_F(SessionTest, ASessionEndThatComesWhileACloseWaitsJoinsItsWait) {
    constexpr DWORD BoundMs = 4000, SessionEndsAfterMs = 2000, LetGoAfterMs = 1000;
    for (const bool letsGo : {true, false}) {
        SCOPED_TRACE(letsGo ? "the holder lets go" : "the holder keeps the lock");
        Program.reset();
        DrainQuit();
        Boxes.clear();
        SessionCalls.clear();
        ResetEvent(SavingBegan);
        Start("a\r\nb\r\n");
        Program->Logic.ListBoxSearch.SetTicked(1, false);
        Platform::SetListFileLockWait(std::chrono::milliseconds(BoundMs));
        HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const HWND main = Main();
        ULONGLONG sessionEnded = 0, letGo = 0;
        std::thread other([&] {
            const Platform::ListFileLock held((ListDirectory / "search.lst").u16string());
            SetEvent(taken);
            Sleep(SessionEndsAfterMs);
            sessionEnded = GetTickCount64();
            SendNotifyMessageW(main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
            if (letsGo) {
                WaitForSingleObject(SavingBegan, 10000);
                Sleep(LetGoAfterMs);
                letGo = GetTickCount64();
            } else {
                WaitForSingleObject(closed, 30000);
            }
        });
        WaitForSingleObject(taken, INFINITE);
        const ULONGLONG closeAsked = GetTickCount64();
        SendMessageW(main, WM_CLOSE, 0, 0);
        SetEvent(closed);
        other.join();
        CloseHandle(taken);
        CloseHandle(closed);
        ASSERT_FALSE(SessionCalls.empty());
        const SessionCall& end = SessionCalls.back();
        ASSERT_EQ(end.What, "end 0");
        EXPECT_EQ(end.BoxesBefore, 0u) << "a question during the log-off";
        if (letsGo) {
            EXPECT_EQ(WhatCame(), (std::vector<std::string>{"reason", "reason gone", "end 0"}));
            EXPECT_EQ(SessionCalls[1].ListBytes, "a\r\n#b\r\n");
            EXPECT_GE(end.At, letGo);
            EXPECT_LT(end.At - letGo, 2000u) << "the save waited on after the lock came free";
        } else {
            EXPECT_EQ(WhatCame(), (std::vector<std::string>{"reason", "reason gone", "reason",
                                                            "hold 6000", "reason gone", "end 0"}));
            EXPECT_EQ(SessionCalls[2].Reason.rfind(TicksLost, 0), 0u);
            EXPECT_EQ(ReadBytes(Dir / "search.lst"), "a\r\nb\r\n");
            // One bound for both: the close's, which began SessionEndsAfterMs before the
            // session's end; not a bound of its own after that.
            EXPECT_GE(end.At - closeAsked, BoundMs - 100);
            EXPECT_LT(end.At - closeAsked, BoundMs + SessionEndsAfterMs / 2)
                << "the session's end waited " << end.At - sessionEnded << " ms";
        }
    }
}

std::vector<std::wstring> Launched;
BOOL WINAPI RecordLaunch(SHELLEXECUTEINFOW* info) {
    Launched.push_back(info->lpFile);
    return TRUE;
}

// While the session's save waits for the lock, nothing the user does is acted on: a press or a
// key posted then stays unread (the process ends right after), a press sent to the button does
// nothing, and a close request sent then is that same save's, not a close of its own that would
// wait again and ask its question during the log-off.
TEST_F(SessionTest, NothingIsActedOnWhileTheSessionsSaveWaits) {
    Launched.clear();
    SetClipboardUnicode(L"x");
    Start("https://a.example/?q=\r\nb\r\n");
    Program->SystemShell.Execute = RecordLaunch;
    ASSERT_TRUE(IsWindowEnabled(ButtonWindow()));
    Program->Logic.ListBoxSearch.SetTicked(1, false);
    Platform::SetListFileLockWait(std::chrono::milliseconds(3000));
    HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HWND main = Main(), button = ButtonWindow();
    LRESULT closeAnswer = -1;
    std::thread other([&] {
        const Platform::ListFileLock held((ListDirectory / "search.lst").u16string());
        SetEvent(taken);
        WaitForSingleObject(SavingBegan, 10000);
        closeAnswer = SendMessageW(main, WM_CLOSE, 0, 0);
        SendMessageW(button, BM_CLICK, 0, 0);
    });
    WaitForSingleObject(taken, INFINITE);
    PostMessageW(ButtonWindow(), BM_CLICK, 0, 0);
    PostMessageW(Main(), WM_COMMAND, MAKEWPARAM(Win32::ButtonId, BN_CLICKED),
                 reinterpret_cast<LPARAM>(ButtonWindow()));
    PostMessageW(MemoWindow(), WM_CHAR, L'z', 0);
    SendMessageW(Main(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    other.join();
    CloseHandle(taken);
    EXPECT_EQ(closeAnswer, 0);
    EXPECT_TRUE(Program->SystemShell.WaitForLaunches(5000));
    EXPECT_EQ(Launched, std::vector<std::wstring>{}) << "a press went out during the session's end";
    EXPECT_EQ(MemoText(), L"x");
    EXPECT_TRUE(Boxes.empty()) << "a question during the log-off";
    EXPECT_FALSE(Quit()) << "a close of its own";
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "https://a.example/?q=\r\n#b\r\n");
    EXPECT_EQ(WhatCame(), (std::vector<std::string>{"reason", "reason gone", "end 0"}));
    DrainQuit();
}

}  // namespace
