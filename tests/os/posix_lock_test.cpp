// The list file's lock on a real Linux file system: every name of one file takes one lock (links,
// hard links in other folders, a list not there yet), and many windows closing at once take turns.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "ports/failure.h"
#include "ports/files.h"
#include "os/posix_listfile.h"
#include "searchlist/searchlist.h"

namespace {

namespace fs = std::filesystem;

// Whether taking `second` waits while `first` is held. The lock's wait calls the pump at each try
// that finds the lock held by another, so a waiter is seen waiting, not guessed from a clock; the
// holder lets go then, and the waiter must have its lock after. One that never waits takes its
// lock at once and the pump is never called.
bool Waits(const std::u16string& first, const std::u16string& second) {
    std::optional<Platform::ListFileLock> held(std::in_place, first);
    std::promise<void> waiting;
    bool seen = false;
    Platform::SetListFileLockPump([&] {
        waiting.set_value();
        seen = true;
        return false;  // once is enough: the rest of the wait only waits
    });
    std::future<void> taken =
        std::async(std::launch::async, [&] { const Platform::ListFileLock lock(second); });
    const std::future<void> seenWaiting = waiting.get_future();
    while (seenWaiting.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
           taken.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    }
    held.reset();
    taken.get();  // a waiter never let in would fail here with the lock's time-out
    Platform::SetListFileLockPump(nullptr);
    return seen;
}

// Two installs whose lists are one file take turns, whatever the names that lead to it: links to
// it, hard links in other folders, and a list not there yet (the folder's lock covers its making).
TEST_F(PosixListFile, LockFollowsEveryNameOfOneFile) {
    for (const char* folder : {"one", "two", "shared", "hard", "empty"})
        fs::create_directory(Dir / folder);
    WriteBytes(Dir / "shared" / "search.lst", "a\r\n");
    fs::create_symlink("../shared/search.lst", Dir / "one" / "search.lst");
    fs::create_symlink(Dir / "shared" / "search.lst", Dir / "two" / "search.lst");
    fs::create_hard_link(Dir / "shared" / "search.lst", Dir / "hard" / "search.lst");
    const auto at = [&](const char* folder, const char* name = "search.lst") {
        return (Dir / folder / name).u16string();
    };
    EXPECT_TRUE(Waits(at("one"), at("two"))) << "symbolic links";
    EXPECT_TRUE(Waits(at("one"), at("hard"))) << "a hard link";
    EXPECT_TRUE(Waits(at("hard"), at("shared"))) << "a hard link";
    EXPECT_TRUE(Waits(at("empty"), at("empty"))) << "no list yet";
    // Lists that are not one file do not wait for each other.
    WriteBytes(Dir / "one" / "own.lst", "a\r\n");
    EXPECT_FALSE(Waits(at("one", "own.lst"), at("empty")));
}

// Many windows closing at one moment (a log-off), each with its own tick changed: they take turns,
// each carrying its change into what the others wrote, and none is lost. Through one name, and
// through two hard-linked names in two folders (two installs sharing their list).
TEST_F(PosixListFile, ManySimultaneousClosesLoseNoChange) {
    constexpr int Windows = 32;
    std::string start = "\xEF\xBB\xBF", expected = start;
    for (int i = 0; i < Windows; ++i) {
        start += "https://" + std::to_string(i) + ".test/?q=\r\n";
        expected += "#https://" + std::to_string(i) + ".test/?q=\r\n";
    }
    fs::create_directory(Dir / "other");
    const std::u16string linked = (Dir / "other" / "search.lst").u16string();
    for (const bool hardLinked : {false, true}) {
        SCOPED_TRACE(hardLinked ? "two hard-linked names" : "one name");
        fs::remove(Dir / "other" / "search.lst");
        WriteBytes(Dir / "search.lst", start);
        if (hardLinked) fs::create_hard_link(Dir / "search.lst", Dir / "other" / "search.lst");
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < Windows; ++i) {
            const std::u16string path = hardLinked && i % 2 ? linked : ListPath();
            const pid_t child = fork();
            if (child == 0) {
                close(go[1]);
                int status = 1;
                try {
                    SearchList list;
                    ListFileRecord record;
                    LoadSearchList(path, list, record);
                    ApplyMarkers(list);
                    record.Ticks = TicksOf(list);
                    list.Entries[static_cast<size_t>(i)].Ticked = false;
                    char byte;
                    (void)!read(go[0], &byte, 1);  // all read the same list, then all close at once
                    SaveSearchList(path, list, record);
                    status = 0;
                } catch (...) {
                }
                _exit(status);
            }
            children.push_back(child);
        }
        close(go[0]);
        close(go[1]);
        int failed = 0;
        for (const pid_t child : children) {
            int status = 0;
            waitpid(child, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
        }
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(ReadBytes(Dir / "search.lst"), expected);
        if (hardLinked) {
            EXPECT_EQ(ReadBytes(Dir / "other" / "search.lst"), expected);
        }
        EXPECT_EQ(FilesInDir(), 2u);  // the list and the folder "other": no temporary file stays
    }
}

// A folder its user may not read (no listing) still holds a lock: on the list file itself.
TEST_F(PosixListFile, FolderThatMayNotBeReadStillTakesTheLock) {
    fs::create_directory(Dir / "locked");
    WriteBytes(Dir / "locked" / "search.lst", "a\r\n");
    const auto user = AsUser();
    fs::permissions(Dir / "locked" / "search.lst", fs::perms(0666));
    fs::permissions(Dir / "locked", fs::perms(0311));
    const std::u16string path = (Dir / "locked" / "search.lst").u16string();
    const std::string result = InChild(user, [&] {
        if (!Waits(path, path)) throw Failure(u"did not wait");
        // And the close's save goes through there.
        CloseTurningTheFirstTick(path);
    });
    fs::permissions(Dir / "locked", fs::perms(0755));
    EXPECT_EQ(result, "ok");
    EXPECT_EQ(ReadBytes(Dir / "locked" / "search.lst"),
              "\xEF\xBB\xBF"
              "#a\r\n");
}

// Where the folder cannot be read (mode -wx or --x), the file's own lock stands alone, and it is
// the file's identity (device and inode), not its device alone: two lists on one device do not
// wait for each other, one file through hard links in two such folders does, and a list replaced
// while a save waited for it is locked again on the file now there (a third save waits for that
// one, as the lock on the file that was replaced would not make it).
TEST_F(PosixListFile, UnreadableFoldersLockEachFileByItsIdentity) {
    for (const char* folder : {"one", "two", "linked", "saved"}) fs::create_directory(Dir / folder);
    WriteBytes(Dir / "one" / "search.lst", "a\r\n");
    WriteBytes(Dir / "two" / "search.lst", "a\r\n");
    fs::create_hard_link(Dir / "one" / "search.lst", Dir / "linked" / "search.lst");
    WriteBytes(Dir / "saved" / "search.lst", "a\r\n");
    const auto user = AsUser();
    for (const char* folder : {"one", "two", "linked", "saved"})
        fs::permissions(Dir / folder / "search.lst", fs::perms(0666));
    for (const char* folder : {"one", "two", "linked"})
        fs::permissions(Dir / folder, fs::perms(0111));
    fs::permissions(Dir / "saved", fs::perms(0311));
    const auto at = [&](const char* folder) { return (Dir / folder / "search.lst").u16string(); };
    const std::string result = InChild(user, [&] {
        if (opendir((Dir / "one").c_str()) || opendir((Dir / "saved").c_str()))
            throw Failure(u"the folders may be read");
        if (Waits(at("one"), at("two"))) throw Failure(u"two lists waited for each other");
        if (!Waits(at("one"), at("linked"))) throw Failure(u"hard links did not wait");

        // A save holds the list; a second one waits for it; the first replaces the file and lets
        // go: the second then holds the new file, and a third waits for it.
        const std::u16string path = at("saved");
        std::optional<Platform::ListFileLock> first(std::in_place, path);
        std::promise<void> waiting;
        Platform::SetListFileLockPump([&] {
            waiting.set_value();
            return false;
        });
        std::future<std::unique_ptr<Platform::ListFileLock>> second = std::async(
            std::launch::async, [&] { return std::make_unique<Platform::ListFileLock>(path); });
        waiting.get_future().wait();
        Platform::ReplaceWholeFile(path, "#a\r\n");
        first.reset();
        std::unique_ptr<Platform::ListFileLock> held = second.get();
        Platform::SetListFileLockPump(nullptr);
        std::atomic<bool> thirdWaited = false;
        Platform::SetListFileLockPump([&] {
            thirdWaited = true;
            return false;
        });
        std::future<void> third =
            std::async(std::launch::async, [&] { const Platform::ListFileLock lock(path); });
        const bool done =
            third.wait_for(std::chrono::milliseconds(500)) == std::future_status::ready;
        Platform::SetListFileLockPump(nullptr);
        if (done || !thirdWaited) {
            third.get();
            throw Failure(u"a third save did not wait for the second");
        }
        // (The third lets go once the second does.)
        held.reset();
        third.get();
    });
    for (const char* folder : {"one", "two", "linked", "saved"})
        fs::permissions(Dir / folder, fs::perms(0755));
    EXPECT_EQ(result, "ok");
}

}  // namespace
