// The list written in place on the real file system. Where the last step, moving the new file
// over the old one, is refused: in a directory with the sticky bit (as /tmp has), a user may create
// files and may write into another user's writable file, but may not replace it. That user's save
// writes the list in place, so the window can close, and takes its temporary file away. And a
// write in place killed at each of its moments (a real child process, SIGKILL at the step).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "os/posix_child.h"
#include "os/posix_listfile.h"
#include "ports/files.h"
#include "ports/inplacewrite.h"
#include "searchlist/listwindow.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using PosixReplace = TempDirTest;

TEST_F(PosixReplace, RefusedMoveWritesTheListInPlaceAndLeavesNoTemporaryFile) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to own the list as another user than the saver";
    WriteBytes(Dir / "search.lst",
               "\xEF\xBB\xBF"
               "#a\r\nb\r\n");
    fs::permissions(Dir / "search.lst", fs::perms(0666));
    fs::permissions(Dir, fs::perms(01777));

    // The close ticks the first service: one byte shorter.
    const std::u16string path = ListPath();
    const auto close = [&] {
        Window window;
        window.Open(path);
        window.TurnTheFirstTick();
        window.Close(path);
    };
    EXPECT_EQ(InChild(BecomeNobody, close), "ok");

    // The shorter list ends where its bytes end; the file is still the owner's, with its rights.
    EXPECT_EQ(ReadBytes(Dir / "search.lst"),
              "\xEF\xBB\xBF"
              "a\r\nb\r\n");
    struct stat st {};
    ASSERT_EQ(stat((Dir / "search.lst").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"search.lst"});
}

using InPlaceWrite::Step;

const std::string Ticked =
    Mark + "https://a.example/?q=\r\nhttps://b.example/?q=\r\n#https://c.example/?q=\r\n";
const std::string Unticked =
    Mark + "#https://a.example/?q=\r\nhttps://b.example/?q=\r\n#https://c.example/?q=\r\n";

// The moments of an in-place write of `bytes` over `path`, in order, as a write that runs through
// them reaches them (the file is then put back as it was).
std::vector<Step> StepsOfAWrite(const std::u16string& path, const std::string& bytes) {
    const std::string before = Platform::ReadWholeFile(path);
    std::vector<Step> steps;
    InPlaceWrite::SetStepHook([&](Step step) { steps.push_back(step); });
    Platform::ReplaceWholeFile(path, bytes);
    InPlaceWrite::SetStepHook(nullptr);
    Platform::ReplaceWholeFile(path, before);
    return steps;
}

// Writes `bytes` over `path` in a child process (after `prepare`, there) that is killed (SIGKILL)
// when its write reaches its moment number `stop`; true when it was.
bool WriteKilledAt(const std::function<void()>& prepare, const std::u16string& path,
                   const std::string& bytes, size_t stop) {
    const pid_t child = fork();
    if (child == 0) {
        try {
            prepare();
            size_t reached = 0;
            InPlaceWrite::SetStepHook([&](Step) {
                if (reached++ == stop) raise(SIGKILL);
            });
            Platform::ReplaceWholeFile(path, bytes);
        } catch (...) {
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// A list written in place, its writer killed at each moment of the write: until the block's footer
// is in, the file reads as the old list, from then on as the new one, never as a mix (the old tail
// after the new bytes was a bogus service). The next start reads that list and puts the file in
// order by itself: every name of it holds just that list, and nothing else is left in the folder.
// Through a list with a second name (a hard link), and one in a folder where its user may create
// no file (then the repair too can only write in place).
TEST_F(PosixListFile, KillAtAnyMomentOfAnInPlaceWriteLeavesOneListThatTheNextStartPutsInOrder) {
    struct Route {
        const char* Name;
        bool InReadOnlyFolder;
    };
    for (const Route route :
         {Route{"hard link", false}, Route{"folder without write right", true}}) {
        for (const bool shorter : {true, false}) {
            const std::string& old = shorter ? Unticked : Ticked;
            const std::string& written = shorter ? Ticked : Unticked;
            SCOPED_TRACE(std::string(route.Name) + (shorter ? ", shorter" : ", longer"));
            fs::permissions(Dir, fs::perms(0755));
            fs::remove_all(Dir);
            fs::create_directory(Dir);
            WriteBytes(Dir / "search.lst", old);
            fs::permissions(Dir / "search.lst", fs::perms(0666));
            if (!route.InReadOnlyFolder)
                fs::create_hard_link(Dir / "search.lst", Dir / "other.lst");
            const std::function<void()> user =
                route.InReadOnlyFolder ? AsUser() : std::function<void()>([] {});
            if (route.InReadOnlyFolder) fs::permissions(Dir, fs::perms(0555));
            // As the user: in a child process where that is another user (a fork under the
            // sanitizers is slow), else here.
            const auto asUser = [&](const std::function<void()>& operation) {
                if (route.InReadOnlyFolder) return InChild(user, operation);
                const std::u16string failure = FailureOf(operation);
                return failure == u"(no failure)" ? std::string("ok") : Utf::EncodeUtf8(failure);
            };
            // The moments, as the user's own write reaches them (sent back as a failure's text).
            const std::string recorded = InChild(user, [&] {
                std::string names;
                for (const Step step : StepsOfAWrite(ListPath(), written))
                    names += std::string(InPlaceWrite::StepName(step)) + " ";
                throw Failure(Utf::DecodeUtf8Lenient(names));
            });
            ASSERT_NE(recorded.find("HeaderWritten "), std::string::npos) << recorded;
            std::vector<std::string> names;
            for (size_t at = 0, end; (end = recorded.find(' ', at)) != std::string::npos;
                 at = end + 1)
                names.push_back(recorded.substr(at, end - at));
            const size_t footer = static_cast<size_t>(
                std::find(names.begin(), names.end(), "FooterWritten") - names.begin());
            ASSERT_LT(footer, names.size()) << recorded;
            for (size_t stop = 0; stop < names.size(); ++stop) {
                SCOPED_TRACE("killed at " + names[stop]);
                ASSERT_EQ(ReadBytes(Dir / "search.lst"), old);
                ASSERT_TRUE(WriteKilledAt(user, ListPath(), written, stop));
                const std::string& expected = stop >= footer ? written : old;
                EXPECT_EQ(Platform::ReadWholeFile(ListPath()), expected);
                // The next start: its window shows that list, and the file on disk is put in order.
                const std::string opened = asUser([&] {
                    Window window;
                    window.Open(ListPath());
                    if (window.Record.Bytes != expected) throw Failure(u"another list read");
                    if (window.List.Entries.size() != 3) throw Failure(u"not three services");
                });
                EXPECT_EQ(opened, "ok");
                EXPECT_EQ(ReadBytes(Dir / "search.lst"), expected);
                if (!route.InReadOnlyFolder) {
                    EXPECT_EQ(ReadBytes(Dir / "other.lst"), expected);
                }
                EXPECT_EQ(FilesInDir(), route.InReadOnlyFolder ? 1u : 2u);
                // Back to the old list for the next moment.
                EXPECT_EQ(asUser([&] { Platform::ReplaceWholeFile(ListPath(), old); }), "ok");
            }
            fs::permissions(Dir, fs::perms(0755));
        }
    }
}

// A list killed after its block and then edited by hand with the block still in it (the editor
// showed the binary tail and saved it again): the next start shows the edit, never the block's
// list, and leaves the file as the edit, the block cut away. An edit of the same length, and one
// of another length, which the block no longer lines up with.
TEST_F(PosixListFile, ListEditedAfterAKilledWriteWinsAtTheNextStart) {
    const std::string added = Mark + "https://new.example/?q=\r\n";
    struct Edit {
        const char* Name;
        std::string Before;  // put in place of the list part's first bytes
        size_t Replaces;     // how many of them
    };
    for (const Edit& edit : {Edit{"the same length", Mark + "#https://z", Mark.size() + 10},
                             Edit{"a line added", added, Mark.size()}}) {
        SCOPED_TRACE(edit.Name);
        fs::remove_all(Dir);
        fs::create_directory(Dir);
        WriteBytes(Dir / "search.lst", Unticked);
        fs::create_hard_link(Dir / "search.lst", Dir / "other.lst");
        const std::vector<Step> steps = StepsOfAWrite(ListPath(), Ticked);
        const size_t flushed = static_cast<size_t>(
            std::find(steps.begin(), steps.end(), Step::ListFlushed) - steps.begin());
        ASSERT_LT(flushed, steps.size());
        ASSERT_TRUE(WriteKilledAt([] {}, ListPath(), Ticked, flushed));
        const std::string left = ReadBytes(Dir / "search.lst");
        ASSERT_EQ(Platform::ReadWholeFile(ListPath()), Ticked);
        // The editor writes the file back with its change and the tail as it was.
        const std::string edited = edit.Before + left.substr(edit.Replaces);
        {
            std::ofstream out(Dir / "search.lst", std::ios::binary | std::ios::trunc);
            out.write(edited.data(), static_cast<std::streamsize>(edited.size()));
        }
        const std::string list =
            edit.Before + Ticked.substr(edit.Replaces) +
            Unticked.substr(Ticked.size(), Unticked.size() - Ticked.size());  // the old tail
        Window window;
        EXPECT_EQ(FailureOf([&] { window.Open(ListPath()); }), u"(no failure)");
        EXPECT_EQ(window.Record.Bytes, list);
        EXPECT_EQ(ReadBytes(Dir / "search.lst"), list);
        EXPECT_EQ(ReadBytes(Dir / "other.lst"), list);
    }
}

// The start's repair of a stopped write does not stop the window when it cannot be made (here
// another program holds the list's lock past the wait): the window shows the list the file stands
// for, the file keeps its block, and a later start puts it in order.
TEST_F(PosixListFile, RepairThatCannotBeMadeDoesNotStopTheWindow) {
    WriteBytes(Dir / "search.lst", Unticked);
    fs::create_hard_link(Dir / "search.lst", Dir / "other.lst");
    std::vector<Step> steps;
    InPlaceWrite::SetStepHook([&](Step step) { steps.push_back(step); });
    Platform::ReplaceWholeFile(ListPath(), Ticked);
    InPlaceWrite::SetStepHook(nullptr);
    Platform::ReplaceWholeFile(ListPath(), Unticked);
    const size_t flushed = static_cast<size_t>(
        std::find(steps.begin(), steps.end(), Step::BlockFlushed) - steps.begin());
    ASSERT_LT(flushed, steps.size());
    ASSERT_TRUE(WriteKilledAt([] {}, ListPath(), Ticked, flushed));
    const std::string left = ReadBytes(Dir / "search.lst");
    ASSERT_NE(left, Ticked);
    {
        const Platform::ListFileLock held(ListPath());
        Platform::SetListFileLockWait(std::chrono::milliseconds(100));
        Window window;
        EXPECT_EQ(FailureOf([&] { window.Open(ListPath()); }), u"(no failure)");
        Platform::SetListFileLockWait(std::chrono::seconds(Platform::ListFileLockWaitSeconds));
        EXPECT_EQ(window.Record.Bytes, Ticked);
        EXPECT_EQ(window.List.Entries.size(), 3u);
        EXPECT_EQ(ReadBytes(Dir / "search.lst"), left);
    }
    Window later;
    later.Open(ListPath());
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), Ticked);
    EXPECT_EQ(ReadBytes(Dir / "other.lst"), Ticked);
    EXPECT_EQ(FilesInDir(), 2u);
}

// A write in place that the disk refuses while its block goes in (a file size limit past the
// block's header): the file is cut back to the old list, exactly, as a full disk leaves it.
TEST_F(PosixListFile, InPlaceWriteRefusedDuringItsBlockLeavesTheOldListExactly) {
    const std::string old = Mark + std::string(4000, 'a') + "\r\n";
    WriteBytes(Dir / "search.lst", old);
    fs::create_hard_link(Dir / "search.lst", Dir / "other.lst");
    // The block starts at 12 KiB, within the limit; its new bytes run past it.
    const std::string written = Mark + std::string(12000, 'b') + "\r\n";
    const std::string result = InChild(LimitWritesTo16KiB, [&] {
        try {
            Platform::ReplaceWholeFile(ListPath(), written);
        } catch (const Platform::FileError& error) {
            throw Failure(error.What == Platform::FileError::Kind::Write ? u"write" : u"other");
        }
    });
    EXPECT_EQ(result, "write");
    EXPECT_TRUE(ReadBytes(Dir / "search.lst") == old);
    EXPECT_EQ(FilesInDir(), 2u);
}

}  // namespace
