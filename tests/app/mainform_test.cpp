// The window's whole run against the fake toolkit, with a real list file in a directory of the
// test's own.

#include "app/mainform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include "os/posix_child.h"
#endif

#include "app/fakes.h"
#include "ports/codepage.h"
#include "listplaces.h"
#include "ports/files.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using State = FakeClipboard::State;

const std::string Utf8Mark = "\xEF\xBB\xBF";

class MainFormTest : public TempDirTest {
  protected:
    // The toolkit's CreateForm and the first part of Run: build, creation event, showing event.
    // A Failure that leaves a handler is what the standard error box would show.
    void Start() {
        Create();
        Dispatch([&] { Main->FormShow(); });
    }
    // Build and creation event only.
    void Create() {
        Form.emplace(L);
        App.emplace(L);
        Clip.emplace(L);
        Shell.emplace(L);
        Clip->Script = ClipboardScript;
        Main.emplace(*Form, *App, *Clip, *Shell, ListPlacesIn(Dir));
        Dispatch([&] { Main->FormCreate(); });
    }
    void Dispatch(const std::function<void()>& handler) {
        try {
            handler();
        } catch (const Failure& failure) {
            L.push_back("error " + Utf::EncodeUtf8(failure.Message));
        }
    }
    std::vector<std::string> Boxes() const {
        std::vector<std::string> boxes;
        for (const auto& line : L)
            if (line.rfind("box", 0) == 0 || line.rfind("error", 0) == 0) boxes.push_back(line);
        return boxes;
    }
    size_t CountOf(const std::string& entry) const {
        return static_cast<size_t>(std::count(L.begin(), L.end(), entry));
    }
    std::string EmptyListBytes() const { return Platform::SystemCodePageIsUtf8() ? Utf8Mark : ""; }

    Log L;
    std::deque<FakeClipboard::Attempt> ClipboardScript{{State::NoText, std::nullopt}};
    std::optional<FakeForm> Form;
    std::optional<FakeApplication> App;
    std::optional<FakeClipboard> Clip;
    std::optional<FakeShell> Shell;
    std::optional<TMainForm> Main;
};

TEST_F(MainFormTest, StartWithAListAndClipboardText) {
    WriteBytes(Dir / "search.lst",
               Utf8Mark + "https://a.test/?q=\r\n#https://b.test/?q=\r\n##c\r\n");
    ClipboardScript = {{State::Text, u"検索 語"}};
    Start();
    const Log expectedStart = {"memo.set ",     "form.face Yu Gothic UI", "memo.font 12",
                               "list.font 12",  "button.font 12",         "list.replace 3",
                               "button.disable"};
    ASSERT_GE(L.size(), expectedStart.size());
    EXPECT_EQ(Log(L.begin(), L.begin() + static_cast<long>(expectedStart.size())), expectedStart);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Form->List.Rows,
              (std::vector<std::pair<std::u16string, bool>>{
                  {u"https://a.test/?q=", true}, {u"https://b.test/?q=", false}, {u"#c", false}}));
    EXPECT_EQ(Form->Memo.Value, u"検索 語");
    EXPECT_TRUE(Form->Button.Enabled());
    EXPECT_FALSE(App->QuitPending);

    // The user closes: the list goes back with its markers, then the quit request.
    Dispatch([&] { Main->Close(); });
    EXPECT_EQ(ReadBytes(Dir / "search.lst"),
              Utf8Mark + "https://a.test/?q=\r\n#https://b.test/?q=\r\n##c\r\n");
    EXPECT_EQ(L.back(), "terminate");
}

TEST_F(MainFormTest, MissingListShowsOneMessageAndLeavesAnEmptyList) {
    Start();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{
                           "box search.lstがありません | Tamsurin | error",
                           "box.flash サーチエンジンリストが空です | Tamsurin | error"}));
    EXPECT_EQ(CountOf("terminate"), 2u);
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), EmptyListBytes());
    // The rest of the showing ran: the clipboard was still asked.
    EXPECT_EQ(CountOf("clip.hastext"), 1u);
    EXPECT_FALSE(Form->Button.Enabled());

    // The next start reports only the empty list.
    L.clear();
    Start();
    EXPECT_EQ(Boxes(),
              (std::vector<std::string>{"box サーチエンジンリストが空です | Tamsurin | error"}));
}

TEST_F(MainFormTest, ListShapesThatAreNotEmpty) {
    struct Case {
        std::string Bytes;
        std::vector<std::pair<std::u16string, bool>> Rows;
    };
    for (const Case& c :
         {Case{"\r\n", {{u"", true}}}, Case{"#a\r\n#b", {{u"a", false}, {u"b", false}}},
          Case{"#", {{u"", false}}}}) {
        WriteBytes(Dir / "search.lst", c.Bytes);
        L.clear();
        Start();
        EXPECT_TRUE(Boxes().empty()) << c.Bytes;
        EXPECT_EQ(Form->List.Rows, c.Rows) << c.Bytes;
        EXPECT_FALSE(App->QuitPending);
    }
}

TEST_F(MainFormTest, UnreadableListIsReportedAndLeftAlone) {
    const std::string bytes = Utf8Mark + "https://a.test/?q=\r\n\xC0\r\n";
    WriteBytes(Dir / "search.lst", bytes);
    Start();
    EXPECT_EQ(
        Boxes(),
        (std::vector<std::string>{
            "error Unicode 文字のマッピングがターゲットのマルチバイト コード ページに存在しません",
            "box サーチエンジンリストが空です | Tamsurin | error"}));
    EXPECT_EQ(CountOf("terminate"), 1u);
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), bytes);
}

// The list beside the program can no longer be written (it became a directory): the window's tick
// changes go into the user's copy, and the next start reads that copy.
TEST_F(MainFormTest, FailedWriteBesideTheProgramCarriesTheTicksIntoTheUsersCopy) {
    WriteBytes(Dir / "search.lst", Utf8Mark + "https://a.test/?q=\r\n#https://b.test/?q=\r\n");
    Start();
    Form->List.Rows[0].second = false;  // the user unticks a
    fs::remove(Dir / "search.lst");
    fs::create_directory(Dir / "search.lst");
    Dispatch([&] { Main->Close(); });
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(CountOf("terminate"), 1u);
    EXPECT_EQ(ReadBytes(Dir / "user" / "search.lst"),
              Utf8Mark + "#https://a.test/?q=\r\n#https://b.test/?q=\r\n");

    L.clear();
    Start();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Form->List.Rows,
              (std::vector<std::pair<std::u16string, bool>>{{u"https://a.test/?q=", false},
                                                            {u"https://b.test/?q=", false}}));
    Form->List.Rows[1].second = true;
    Dispatch([&] { Main->Close(); });
    EXPECT_EQ(ReadBytes(Dir / "user" / "search.lst"),
              Utf8Mark + "#https://a.test/?q=\r\nhttps://b.test/?q=\r\n");
}

// The list beside the program cannot be written for a reason that passes, and the folder is still
// the user's: the next start reads that list again, so a copy written now would lie forgotten and
// the tick change would look lost. The close says why and asks instead; No keeps the window, and
// once the failure has passed the next close writes the list beside the program.
TEST_F(MainFormTest, APassingFailureBesideTheProgramIsToldNotHiddenInTheCopy) {
    struct Row {
        const char* Name;
        std::string Reason;                           // the start of what the box says
        std::function<std::function<void()>()> Fail;  // sets the failure up; gives back its end
    };
    const std::string path = Utf::EncodeUtf8(ListPath());
    std::vector<Row> rows;
    rows.push_back({"another program holds the list's lock",
                    "box ファイル \"" + path + "\" を保存できません。ほかのプログラムが",
                    [&]() -> std::function<void()> {
                        auto release = std::make_shared<std::promise<void>>();
                        auto taken = std::make_shared<std::promise<void>>();
                        auto holder = std::make_shared<std::thread>([this, release, taken] {
                            const Platform::ListFileLock held(ListPath());
                            taken->set_value();
                            release->get_future().wait();
                        });
                        taken->get_future().wait();
                        Platform::SetListFileLockWait(std::chrono::milliseconds(300));
                        return [release, holder] {
                            release->set_value();
                            holder->join();
                            Platform::SetListFileLockWait(
                                std::chrono::seconds(Platform::ListFileLockWaitSeconds));
                        };
                    }});
#ifndef _WIN32
    // A full disk, as the file size limit shows it: the unticked service's "#" grows the list.
    rows.push_back(
        {"the disk is full", "box ストリームへの書き込みエラー", [&]() -> std::function<void()> {
             rlimit old{};
             getrlimit(RLIMIT_FSIZE, &old);
             rlimit small = old;
             small.rlim_cur = fs::file_size(Dir / "search.lst");
             setrlimit(RLIMIT_FSIZE, &small);
             return [old] { setrlimit(RLIMIT_FSIZE, &old); };
         }});
#endif
    const std::string listed = Utf8Mark + "https://a.test/?q=\r\nhttps://b.test/?q=\r\n";
    const std::string question =
        "チェックの変更を保存できません。閉じると変更は失われます。このまま閉じますか？";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        L.clear();
        fs::remove_all(Dir / "user");
        WriteBytes(Dir / "search.lst", listed);
        Start();
        Form->List.Rows[0].second = false;
        App->Answer = BoxAnswer::No;
        std::function<void()> end = row.Fail();
        Dispatch([&] { Main->Close(); });
        end();
        const std::vector<std::string> boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].rfind(row.Reason, 0), 0u) << boxes[0];
        EXPECT_NE(boxes[0].find(question), std::string::npos) << boxes[0];
        EXPECT_EQ(CountOf("terminate"), 0u);
        EXPECT_FALSE(fs::exists(Dir / "user" / "search.lst"));
        EXPECT_EQ(ReadBytes(Dir / "search.lst"), listed);

        Dispatch([&] { Main->Close(); });
        EXPECT_EQ(CountOf("terminate"), 1u);
        EXPECT_EQ(ReadBytes(Dir / "search.lst"),
                  Utf8Mark + "#https://a.test/?q=\r\nhttps://b.test/?q=\r\n");
    }
}

// Tick changes that can be written neither beside the program nor into the user's copy: a box
// says why and asks (its default button No); No keeps the window with its ticks, Yes lets it go.
// A close request that comes while the box is up is not taken; the session's query never asks and
// never refuses, the box up or not.
TEST_F(MainFormTest, TickChangesWrittenNowhereAskBeforeTheWindowCloses) {
    WriteBytes(Dir / "search.lst", Utf8Mark + "https://a.test/?q=\r\n");
    Start();
    Form->List.Rows[0].second = false;
    fs::remove(Dir / "search.lst");
    fs::create_directory(Dir / "search.lst");
    WriteBytes(Dir / "user", "a file where the user's folder would be");

    bool consentWhileShown = false;
    App->WhileShown = [&] {
        Main->Close();
        consentWhileShown = Main->QueryEndSession();
    };
    App->Answer = BoxAnswer::No;
    Dispatch([&] { Main->Close(); });
    const std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string beside =
        "box ファイル \"" + Utf::EncodeUtf8(ListPath()) + "\" を作成できません。";
    const std::string user = "\nファイル \"" +
                             Utf::EncodeUtf8((Dir / "user" / "search.lst").u16string()) +
                             "\" を作成できません。";
    const std::string question =
        "\n\nチェックの変更を保存できません。閉じると変更は失われます。このまま閉じますか？ | "
        "Tamsurin | question";
    EXPECT_EQ(boxes[0].rfind(beside, 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find(user), std::string::npos) << boxes[0];
    ASSERT_GE(boxes[0].size(), question.size());
    EXPECT_EQ(boxes[0].substr(boxes[0].size() - question.size()), question);
    EXPECT_TRUE(consentWhileShown);
    EXPECT_EQ(CountOf("terminate"), 0u);
    EXPECT_FALSE(Form->List.Rows[0].second);

    // The session's query asks nothing; then a close answered Yes goes, the changes lost.
    App->WhileShown = nullptr;
    EXPECT_TRUE(Main->QueryEndSession());
    EXPECT_EQ(Boxes().size(), 1u);
    App->Answer = BoxAnswer::Yes;
    Dispatch([&] { Main->Close(); });
    EXPECT_EQ(CountOf("terminate"), 1u);
    EXPECT_EQ(Boxes().size(), 2u);
    EXPECT_TRUE(fs::is_directory(Dir / "search.lst"));
}

// The session's end never asks, whatever cannot be saved (the user is not there to answer: the
// system covers the screen, and ends the process after): a forced log-off with tick changes that
// can be written nowhere, and one whose list another program holds locked past the wait. The
// front end hears of each save just before it begins, and of none where nothing is left to save.
TEST_F(MainFormTest, AForcedLogOffNeverAsksAQuestion) {
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "the list locked elsewhere" : "written nowhere");
        L.clear();
        fs::remove_all(Dir / "search.lst");
        fs::remove_all(Dir / "user");
        WriteBytes(Dir / "search.lst", Utf8Mark + "https://a.test/?q=\r\n");
        Start();
        Form->List.Rows[0].second = false;
        std::optional<std::thread> holder;
        std::promise<void> taken, release;
        if (locked) {
            Platform::SetListFileLockWait(std::chrono::milliseconds(200));
            holder.emplace([&] {
                const Platform::ListFileLock held(ListPath());
                taken.set_value();
                release.get_future().wait();
            });
            taken.get_future().wait();
        } else {
            fs::remove(Dir / "search.lst");
            fs::create_directory(Dir / "search.lst");
            WriteBytes(Dir / "user", "a file where the user's folder would be");
        }
        int savesAnnounced = 0;
        Dispatch([&] { Main->EndSession([&] { ++savesAnnounced; }); });
        if (holder) {
            release.set_value();
            holder->join();
            Platform::SetListFileLockWait(std::chrono::seconds(Platform::ListFileLockWaitSeconds));
        }
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(savesAnnounced, 1);
        EXPECT_EQ(CountOf("terminate"), 0u) << "the system, not the window, ends the program";
        // Nothing changed since: nothing to save, nothing announced.
        Dispatch([&] { Main->EndSession([&] { ++savesAnnounced; }); });
        EXPECT_EQ(savesAnnounced, 1);
        EXPECT_TRUE(Main->QueryEndSession());
        EXPECT_TRUE(Boxes().empty());
    }
}

// Nothing to lose: a window that read no list, whose list can be written nowhere, closes without
// a word beyond the missing list's own.
TEST_F(MainFormTest, WindowWithoutAListIsNeverTrapped) {
    fs::create_directory(Dir / "search.lst");
    WriteBytes(Dir / "user", "a file where the user's folder would be");
    Start();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{
                           "box search.lstがありません | Tamsurin | error",
                           "box.flash サーチエンジンリストが空です | Tamsurin | error"}));
    EXPECT_EQ(CountOf("terminate"), 2u);
}

// The list deleted after the window read it and before its first showing: the showing's close
// writes the list as it was read, markers once, not its rows before they became ticks.
TEST_F(MainFormTest, ListDeletedBeforeTheFirstShowingIsWrittenBackAsRead) {
    const std::string bytes = Utf8Mark + "a\r\n#b\r\n##c\r\n";
    WriteBytes(Dir / "search.lst", bytes);
    Create();
    fs::remove(Dir / "search.lst");
    Dispatch([&] { Main->FormShow(); });
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"box search.lstがありません | Tamsurin | error"}));
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), bytes);
    // The markers became ticks after that close; the next close writes the same bytes.
    Dispatch([&] { Main->Close(); });
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), bytes);
}

TEST_F(MainFormTest, CloseCarriesOnlyTheTickChangesIntoAFileEditedMeanwhile) {
    WriteBytes(Dir / "search.lst", Utf8Mark + "https://a.test/?q=\r\n#https://b.test/?q=\r\n");
    Start();
    const std::string edited =
        Utf8Mark + "https://a.test/?q=\n#https://b.test/?q=\nhttps://c.test/?q=\n";
    WriteBytes(Dir / "search.lst", edited);
    Dispatch([&] { Main->Close(); });  // nothing changed in the window
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), edited);
    EXPECT_EQ(CountOf("terminate"), 1u);

    L.clear();
    Start();
    Form->List.Rows[1].second = true;  // the user ticks b
    const std::string editedAgain =
        Utf8Mark + "#https://a.test/?q=\n#https://b.test/?q=\nhttps://c.test/?q=\n";
    WriteBytes(Dir / "search.lst", editedAgain);
    Dispatch([&] { Main->Close(); });
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(ReadBytes(Dir / "search.lst"),
              Utf8Mark + "#https://a.test/?q=\nhttps://b.test/?q=\nhttps://c.test/?q=\n");
    EXPECT_EQ(CountOf("terminate"), 1u);
}

TEST_F(MainFormTest, LogOffWritesAndConsentsEachTime) {
    WriteBytes(Dir / "search.lst", Utf8Mark + "a\r\n");
    Start();
    EXPECT_TRUE(Main->QueryEndSession());
    EXPECT_EQ(CountOf("terminate"), 0u);  // the system, not the window, ends the program
    Form->List.Rows[0].second = false;
    EXPECT_TRUE(Main->QueryEndSession());
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), Utf8Mark + "#a\r\n");
}

TEST_F(MainFormTest, ButtonFollowsTheTextLength) {
    WriteBytes(Dir / "search.lst", "a\r\n");
    Start();
    EXPECT_FALSE(Form->Button.Enabled());
    Form->Button.Press();  // a press while disabled does nothing (Alt+S on an empty box)
    EXPECT_TRUE(Shell->Opened.empty());
    for (const auto& [text, enabled] : std::vector<std::pair<std::u16string, bool>>{
             {u"x", true}, {u"", false}, {u"  ", true}, {u"\r\n", true}, {u"", false}}) {
        Form->Memo.Type(text);
        EXPECT_EQ(Form->Button.Enabled(), enabled) << Utf::EncodeUtf8(text);
    }
}

TEST_F(MainFormTest, SearchOpensEveryTickedAddressInOrder) {
    WriteBytes(Dir / "search.lst", Utf8Mark +
                                       "https://a.test/?q=\r\n#https://skip.test/?q=\r\nhttps://"
                                       "b.test/s \r\n\r\nhttps://a.test/?q=\r\n");
    ClipboardScript = {{State::Text, u"from clipboard"}};
    Start();
    Form->Memo.Type(u"1+1 検索\r\n~");
    Form->Button.Press();
    const std::u16string q = u"1%2B1+%E6%A4%9C%E7%B4%A2%0D%0A%7E";
    // The empty line is no address: it is passed over.
    EXPECT_EQ(Shell->Opened,
              (std::vector<std::u16string>{u"https://a.test/?q=" + q, u"https://b.test/s " + q,
                                           u"https://a.test/?q=" + q}));
    // A tick changed between presses counts at the next press; nothing is remembered.
    Form->List.Rows[0].second = false;
    Shell->Opened.clear();
    Form->Memo.Type(u"   ");
    Form->Button.Press();
    EXPECT_EQ(Shell->Opened,
              (std::vector<std::u16string>{u"https://b.test/s +++", u"https://a.test/?q=+++"}));
    // Nothing ticked: nothing opened.
    for (auto& row : Form->List.Rows) row.second = false;
    Shell->Opened.clear();
    Form->Button.Press();
    EXPECT_TRUE(Shell->Opened.empty());
}

// A text longer than the shell carries: every service opens with it shortened, and one box per
// press tells so; a text that fits shows none.
TEST_F(MainFormTest, AShortenedSearchIsToldOncePerPress) {
    WriteBytes(Dir / "search.lst", Utf8Mark + "https://a.test/?q=\r\nhttps://b.test/?q=\r\n");
    Start();
    Shell->Capacity = 18 + 9 + 8;
    L.clear();
    Form->Memo.Type(u"検索検索");
    Form->Button.Press();
    EXPECT_EQ(Shell->Opened, (std::vector<std::u16string>{u"https://a.test/?q=%E6%A4%9C",
                                                          u"https://b.test/?q=%E6%A4%9C"}));
    const std::vector<std::string> expected = {
        "open https://a.test/?q=%E6%A4%9C", "open https://b.test/?q=%E6%A4%9C",
        "box 検索語が長すぎるため、末尾を切り詰めて検索しました | Tamsurin | information"};
    EXPECT_EQ(std::vector<std::string>(L.end() - 3, L.end()), expected);
    L.clear();
    Form->Memo.Type(u"検");
    Form->Button.Press();
    EXPECT_EQ(L.back(), "open https://b.test/?q=%E6%A4%9C");
}

struct CaptureCase {
    const char* Name;
    std::deque<FakeClipboard::Attempt> Script;
    size_t Attempts;
    size_t Pauses;
    std::u16string Memo;
    bool Result;
};

void PrintTo(const CaptureCase& c, std::ostream* out) { *out << c.Name; }

class ClipboardCapture : public testing::TestWithParam<CaptureCase> {};

TEST_P(ClipboardCapture, FollowsTheRetryTable) {
    Log log;
    FakeForm form(log);
    FakeApplication app(log);
    FakeClipboard clip(log);
    FakeShell shell(log);
    clip.Script = GetParam().Script;
    TMainForm main(form, app, clip, shell, NoListPlaces);
    bool changed = false;
    form.Memo.OnChange = [&] { changed = true; };
    EXPECT_EQ(main.GetClipboardText(), GetParam().Result);
    EXPECT_EQ(clip.Attempts, GetParam().Attempts);
    EXPECT_EQ(static_cast<size_t>(std::count(log.begin(), log.end(), "pause 100")),
              GetParam().Pauses);
    EXPECT_EQ(form.Memo.Value, GetParam().Memo);
    EXPECT_EQ(changed, !GetParam().Memo.empty());
    EXPECT_FALSE(clip.IsOpen);
    // Every attempt ends with a close; a read brings its own open and close.
    const auto closes = std::count(log.begin(), log.end(), "clip.close");
    const auto opens = std::count(log.begin(), log.end(), "clip.open");
    EXPECT_EQ(closes, opens);
}

const FakeClipboard::Attempt Held{State::Held, std::nullopt};
const FakeClipboard::Attempt None{State::NoText, std::nullopt};
FakeClipboard::Attempt Text(const std::u16string& t) { return {State::Text, t}; }

INSTANTIATE_TEST_SUITE_P(
    Table, ClipboardCapture,
    testing::Values(
        CaptureCase{"TextAtOnce", {Text(u"a\r\nb")}, 1, 0, u"a\r\nb", true},
        CaptureCase{"NoText", {None}, 1, 1, u"", false},
        CaptureCase{"HeldOnceThenText", {Held, Text(u"x")}, 2, 1, u"x", true},
        CaptureCase{"HeldTwiceThenText", {Held, Held, Text(u"x")}, 3, 2, u"x", true},
        CaptureCase{
            "HeldFourTimesThenText", {Held, Held, Held, Held, Text(u"x")}, 5, 4, u"x", true},
        CaptureCase{"HeldOnceThenNoText", {Held, None}, 2, 2, u"", false},
        CaptureCase{"HeldFourTimesThenNoText", {Held, Held, Held, Held, None}, 5, 5, u"", false},
        CaptureCase{"HeldThroughout", {Held}, 5, 5, u"", false},
        CaptureCase{"EmptyText", {Text(u"")}, 1, 0, u"", true},
        CaptureCase{"TextWithoutABlock", {{State::Text, std::nullopt}}, 1, 0, u"", true}),
    [](const auto& c) { return std::string(c.param.Name); });

TEST(ClipboardCaptureErrors, InnerOpenFailureClosesAndPassesOnWithoutPause) {
    Log log;
    FakeForm form(log);
    FakeApplication app(log);
    FakeClipboard clip(log);
    FakeShell shell(log);
    clip.Script = {Text(u"x")};
    clip.InnerOpenFails = true;
    TMainForm main(form, app, clip, shell, NoListPlaces);
    try {
        main.GetClipboardText();
        FAIL() << "no error";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.Message, u"クリップボード アクセスが拒否されました を開けません");
    }
    EXPECT_EQ(log, (Log{"clip.open", "clip.hastext", "clip.open", "clip.close"}));
    EXPECT_FALSE(clip.IsOpen);
    EXPECT_EQ(form.Memo.Value, u"");
}

#ifndef _WIN32  // on Windows the pump runs only when a message comes (the window's own tests post
                // them)
// While the close's save waits for another window's lock the window answers messages: a second
// close request that arrives then is the close under way (no second quit request), and a log-off
// query is answered yes, its save joining the close's (the session may end the process as soon as
// it has answered).
TEST_F(MainFormTest, RequestsDuringTheClosesWaitAreThatClose) {
    WriteBytes(Dir / "search.lst", Utf8Mark + "a\r\nb\r\n");
    Start();
    Main->ListBoxSearch.SetTicked(0, false);
    std::promise<void> taken;
    std::thread other([&] {
        const Platform::ListFileLock held(ListPath());
        taken.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    taken.get_future().wait();
    std::vector<bool> answers;
    bool first = true;
    Platform::SetListFileLockPump([&] {
        if (std::exchange(first, false)) {
            Main->Close();
            answers.push_back(Main->QueryEndSession());
        }
        return true;
    });
    Dispatch([&] { Main->Close(); });
    Platform::SetListFileLockPump(nullptr);
    other.join();
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_EQ(CountOf("terminate"), 1u);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), Utf8Mark + "#a\r\nb\r\n");
}
#endif

#ifndef _WIN32
// search.lst bind-mounted over (a container's single-file volume): no rename can ever replace it
// (EBUSY), but it may be written. The close writes it in place, and the next start shows the tick.
TEST_F(MainFormTest, ABindMountedListIsWrittenInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, for a mount namespace of the test's own";
    const std::string listed = Utf8Mark + "https://a.test/?q=\r\nhttps://b.test/?q=\r\n";
    WriteBytes(Dir / "volume.lst", listed);
    WriteBytes(Dir / "search.lst", "");
    const std::string result = InChild(
        [&] {
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount((Dir / "volume.lst").c_str(), (Dir / "search.lst").c_str(), nullptr, MS_BIND,
                      nullptr) != 0)
                throw std::runtime_error("no mount namespace here");
        },
        [&] {
            Start();
            if (Form->List.Rows.size() != 2) throw Failure(u"the bind-mounted list was not read");
            Form->List.Rows[0].second = false;
            Dispatch([&] { Main->Close(); });
            std::string report;
            for (const std::string& box : Boxes()) report += box + "\n";
            if (CountOf("terminate") != 1) report += "no terminate\n";
            if (!report.empty()) throw Failure(Utf::DecodeUtf8Lenient(report));
        });
    if (result.rfind("exception: no mount namespace", 0) == 0) GTEST_SKIP() << result;
    EXPECT_EQ(result, "ok");
    EXPECT_EQ(ReadBytes(Dir / "volume.lst"),
              Utf8Mark + "#https://a.test/?q=\r\nhttps://b.test/?q=\r\n");
    EXPECT_FALSE(fs::exists(Dir / "user" / "search.lst"));
}
#endif

}  // namespace
