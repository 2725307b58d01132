// A close that waits for another window's save, and the end of a session: the window answers
// messages while its save waits, tells the system why it holds the session's end, and saves at
// the session's end what its query did not.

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

class SessionTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        SessionCalls.clear();
        Win32::MainWindow::BlockReasonCreate = RecordReasonCreate;
        Win32::MainWindow::BlockReasonDestroy = RecordReasonDestroy;
        Win32::MainWindow::EndProcess = RecordEndProcess;
    }
    void TearDown() override {
        Win32::MainWindow::BlockReasonCreate = ::ShutdownBlockReasonCreate;
        Win32::MainWindow::BlockReasonDestroy = ::ShutdownBlockReasonDestroy;
        Win32::MainWindow::EndProcess = ::ExitProcess;
        ProgramTest::TearDown();
    }
    std::wstring MemoText() const {
        std::wstring text(static_cast<size_t>(GetWindowTextLengthW(MemoWindow())) + 1, L'\0');
        text.resize(static_cast<size_t>(
            GetWindowTextW(MemoWindow(), text.data(), static_cast<int>(text.size()))));
        return text;
    }
};

// Another window holds the list's lock for a second. The keys typed and the close requested in
// that second are posted to the window as the system delivers them: a window frozen in its wait
// would still have them queued when its close ended.
TEST_F(SessionTest, WindowTakesInputWhileItsCloseWaitsForAnothersSave) {
    Start("a\r\nb\r\n");
    Program->Logic.ListBoxSearch.SetTicked(1, false);
    HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HWND memo = MemoWindow(), main = Main();
    std::thread other([&] {
        const Platform::ListFileLock held((ListDirectory / "search.lst").u16string());
        SetEvent(taken);
        Sleep(300);
        PostMessageW(memo, WM_CHAR, L'x', 0);
        PostMessageW(memo, WM_CHAR, L'y', 0);
        PostMessageW(main, WM_CLOSE, 0, 0);  // the close button, pressed again
        Sleep(700);
    });
    WaitForSingleObject(taken, INFINITE);
    const ULONGLONG start = GetTickCount64();
    SendMessageW(Main(), WM_CLOSE, 0, 0);
    const ULONGLONG waited = GetTickCount64() - start;
    other.join();
    CloseHandle(taken);
    EXPECT_EQ(MemoText(), L"xy");
    EXPECT_GE(waited, 900u);
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "a\r\n#b\r\n");
    EXPECT_TRUE(Quit());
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

// The query saves, with the reason given meanwhile; at the session's end only a tick changed since
// is saved again, and a session that goes on after all (FALSE) ends nothing.
TEST_F(SessionTest, QuerySavesAndTheEndSavesOnlyWhatChangedSince) {
    Start("a\r\nb\r\n");
    Program->Logic.ListBoxSearch.SetTicked(0, false);
    EXPECT_EQ(SendMessageW(Main(), WM_QUERYENDSESSION, 0, 0), TRUE);
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "#a\r\nb\r\n");
    ASSERT_EQ(SessionCalls.size(), 2u);
    EXPECT_EQ(SessionCalls[0].Reason, SavingReason);
    EXPECT_EQ(SessionCalls[1].What, "reason gone");
    EXPECT_FALSE(Quit()) << "the query is no close request";

    SendMessageW(Main(), WM_ENDSESSION, FALSE, 0);  // another program refused: the session goes on
    EXPECT_EQ(SessionCalls.size(), 2u);

    // Saved at the query and unchanged: the end writes nothing (a save would make the file anew).
    std::filesystem::remove(Dir / "search.lst");
    SendMessageW(Main(), WM_ENDSESSION, TRUE, 0);
    EXPECT_FALSE(std::filesystem::exists(Dir / "search.lst"));
    EXPECT_EQ(SessionCalls.back().What, "end 0");

    // A tick changed after the query goes in at the end, as the query would have carried it into
    // the file as it now is.
    WriteBytes(Dir / "search.lst", "#a\r\nb\r\nc\r\n");
    Program->Logic.ListBoxSearch.SetTicked(1, false);
    SendMessageW(Main(), WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "#a\r\n#b\r\nc\r\n");
    EXPECT_EQ(SessionCalls.back().What, "end 0");
    EXPECT_TRUE(Boxes.empty());
}

}  // namespace
