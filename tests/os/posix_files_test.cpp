// The list file on a real Linux file system: links, permissions, a full disk. Permission checks do
// not bind root, so as root (as in CI) those cases run in a child process as the user "nobody".

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ports/failure.h"
#include "ports/files.h"
#include "os/posix_child.h"
#include "os/posix_listfile.h"
#include "searchlist/listfile_internal.h"
#include "searchlist/searchlist.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;

// The write message the close shows for a write that failed for `reason`, naming the list.
std::string WriteFailed(const fs::path& list, const std::u16string& reason) {
    return Utf::EncodeUtf8(u"ストリームへの書き込みエラー\nファイル \"" + list.u16string() +
                           u"\" に書き込めません。" + reason);
}
const std::u16string SizeLimitReason = u"ファイルの大きさの上限を超えます";

// Each reason a write fails for, in the user's words, naming the file: the system's error numbers
// through this system's mapping into the close's messages. A real full disk, quota, read-only
// mount or failing disk cannot be had in a test; the file size limit and a missing right can, and
// are tried for real below.
TEST(PosixWriteFailure, EachReasonIsSaidInJapaneseWithTheFile) {
    struct Row {
        int Error;
        std::u16string Reason;
    };
    const Row rows[] = {
        {ENOSPC, u"ディスクの空き領域が足りません"},
        {EDQUOT, u"ディスクの使用量がユーザーごとの上限 (クォータ) に達しています"},
        {EFBIG, SizeLimitReason},
        {EROFS, u"ドライブが読み取り専用です"},
        {EACCES, u"書き込む権限がありません"},
        {EPERM, u"書き込む権限がありません"},
        {EIO, u"ディスクの読み書きでエラーが起きました (I/O エラー)"},
        {EINVAL, u"the system's own words"},  // no reason of ours: the system's text
    };
    const std::u16string path = u"/home/u/.config/tamsurin/search.lst";
    for (const Row& row : rows) {
        const Platform::FileError write{Platform::FileError::Kind::Write, u"the system's own words",
                                        Platform::WriteFailureOf(static_cast<uint32_t>(row.Error))};
        EXPECT_EQ(Utf::EncodeUtf8(ListFile::WriteMessageFor(path, write)),
                  WriteFailed(path, row.Reason))
            << row.Error;
        Platform::FileError create = write;
        create.What = Platform::FileError::Kind::Create;
        EXPECT_EQ(ListFile::CreateMessage(path, create),
                  u"ファイル \"" + path + u"\" を作成できません。" + row.Reason)
            << row.Error;
    }
}

TEST_F(PosixListFile, LinksFollowThePresenceRules) {
    fs::create_directory(Dir / "dir");
    WriteBytes(Dir / "real.lst", "a\r\n");
    struct Case {
        const char* Target;
        bool Present;
    };
    for (const Case& c : {Case{"dir", false}, Case{"missing", false}, Case{"real.lst", true}}) {
        SCOPED_TRACE(c.Target);
        fs::remove(Dir / "search.lst");
        fs::create_symlink(c.Target, Dir / "search.lst");
        EXPECT_EQ(Platform::ListFilePresent(ListPath()), c.Present);
    }
}

TEST_F(PosixListFile, SavingThroughALinkReplacesTheFileItLeadsTo) {
    fs::create_directory(Dir / "lists");
    WriteBytes(Dir / "lists" / "real.lst", "old\r\n");
    fs::permissions(Dir / "lists" / "real.lst", fs::perms(0640));
    fs::create_symlink("lists/real.lst", Dir / "search.lst");
    CloseTurningTheFirstTick();
    EXPECT_TRUE(fs::is_symlink(Dir / "search.lst"));
    EXPECT_EQ(ReadBytes(Dir / "lists" / "real.lst"), "\xEF\xBB\xBF#old\r\n");
    EXPECT_EQ(fs::status(Dir / "lists" / "real.lst").permissions() & fs::perms::all,
              fs::perms(0640));
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir / "lists"), fs::directory_iterator()), 1);
}

// Whatever the list file leads to, only a regular file is read or replaced: a FIFO (or a device)
// named like the list, or a link to one, is reported with the open message and never written.
TEST_F(PosixListFile, OnlyARegularFileIsEverReadOrReplaced) {
    ASSERT_EQ(mkfifo((Dir / "fifo").c_str(), 0644), 0);
    const std::string openPrefix = Utf::EncodeUtf8(u"ファイル " + ListPath() + u" は開けません。 ");
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "link to a FIFO" : "FIFO");
        fs::remove(Dir / "search.lst");
        if (link)
            fs::create_symlink("fifo", Dir / "search.lst");
        else
            ASSERT_EQ(mkfifo((Dir / "search.lst").c_str(), 0644), 0);
        const std::string read = InChild(
            [] {},
            [&] {
                SearchList list;
                ListFileRecord record;
                try {
                    LoadSearchList(ListPath(), list, record);
                } catch (const Failure&) {
                    SaveSearchList(ListPath(), list, record);  // the close after the failed read
                    throw;
                }
            });
        EXPECT_EQ(read.substr(0, openPrefix.size()), openPrefix);
        // A window that found no list at its start, closing once the FIFO is there.
        EXPECT_EQ(InChild([] {}, [&] { Window().Close(ListPath()); }), "ok");
        // And a write that finds one there (put in place after the close's read) refuses it.
        try {
            Platform::ReplaceWholeFile(ListPath(), "x\r\n");
            ADD_FAILURE() << "wrote over a FIFO";
        } catch (const Platform::FileError& error) {
            EXPECT_EQ(error.What, Platform::FileError::Kind::Create);
        }
        EXPECT_EQ(fs::is_symlink(Dir / "search.lst"), link);
        EXPECT_TRUE(fs::is_fifo(Dir / "fifo"));
        EXPECT_TRUE(fs::is_fifo(Dir / "search.lst"));
    }
}

// A link to a list its user may write but not read: present, as the plain file is, so its read
// fails with the open message, and it is never written over.
TEST_F(PosixListFile, LinkToAnUnreadableListIsNeverWrittenOver) {
    fs::create_directory(Dir / "lists");
    WriteBytes(Dir / "lists" / "real.lst", "secret\r\n");
    fs::create_symlink("lists/real.lst", Dir / "search.lst");
    const auto user = AsUser();
    fs::permissions(Dir / "lists" / "real.lst", fs::perms(0200));
    const std::string result = InChild(user, [&] {
        if (!Platform::ListFilePresent(ListPath())) throw Failure(u"absent");
        SearchList list;
        ListFileRecord record;
        try {
            LoadSearchList(ListPath(), list, record);
        } catch (const Failure&) {
            SaveSearchList(ListPath(), list, record);
            throw;
        }
    });
    // A window that found no list at its start, closing once the link is there.
    const std::string noneRead = InChild(user, [&] { Window().Close(ListPath()); });
    fs::permissions(Dir / "lists" / "real.lst", fs::perms(0644));
    const std::string prefix = Utf::EncodeUtf8(u"ファイル " + ListPath() + u" は開けません。 ");
    EXPECT_EQ(result.substr(0, prefix.size()), prefix);
    EXPECT_EQ(noneRead, "ok");
    EXPECT_EQ(ReadBytes(Dir / "lists" / "real.lst"), "secret\r\n");
}

// A list with other hard links is written in place: every name shows the new list.
TEST_F(PosixListFile, HardLinkedListIsWrittenInPlace) {
    WriteBytes(Dir / "search.lst", "old\r\n");
    fs::create_hard_link(Dir / "search.lst", Dir / "other.lst");
    CloseTurningTheFirstTick();
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "\xEF\xBB\xBF#old\r\n");
    EXPECT_EQ(ReadBytes(Dir / "other.lst"), "\xEF\xBB\xBF#old\r\n");
    EXPECT_EQ(fs::hard_link_count(Dir / "search.lst"), 2u);
    EXPECT_EQ(FilesInDir(), 2u);
}

// A team's shared list: the saver's own, but in the team's group. The save keeps the group, also
// when the owner alone would need no change.
TEST_F(PosixListFile, ListOfTheSaversOwnInAnotherGroupKeepsItsGroup) {
    gid_t other = Nobody;  // root may give any group
    if (geteuid() != 0) {
        std::vector<gid_t> groups(static_cast<size_t>(std::max(getgroups(0, nullptr), 0)));
        groups.resize(static_cast<size_t>(
            std::max(getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
        const auto found = std::find_if(groups.begin(), groups.end(),
                                        [](gid_t group) { return group != getegid(); });
        if (found == groups.end()) GTEST_SKIP() << "needs root or a second group of the user's";
        other = *found;
    }
    WriteBytes(Dir / "search.lst", "old\r\n");
    ASSERT_EQ(chown((Dir / "search.lst").c_str(), geteuid(), other), 0);
    ASSERT_NE(other, getegid());
    CloseTurningTheFirstTick();
    struct stat st {};
    ASSERT_EQ(stat((Dir / "search.lst").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_gid, other);
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "\xEF\xBB\xBF#old\r\n");
    EXPECT_EQ(FilesInDir(), 1u);
}

// A save run once as root keeps the list its user's: owner, group and mode stay, the set-id bits
// too (a change of owner clears them, so the mode is given after the owner).
TEST_F(PosixListFile, ReplaceKeepsOwnerGroupAndMode) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to save a list that belongs to another user";
    for (const unsigned mode : {0640u, 04640u, 02750u}) {
        SCOPED_TRACE(mode);
        WriteBytes(Dir / "search.lst", "old\r\n");
        ASSERT_EQ(chown((Dir / "search.lst").c_str(), Nobody, Nobody), 0);
        ASSERT_EQ(chmod((Dir / "search.lst").c_str(), mode), 0);
        CloseTurningTheFirstTick();
        struct stat st {};
        ASSERT_EQ(stat((Dir / "search.lst").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, Nobody);
        EXPECT_EQ(st.st_gid, Nobody);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(ReadBytes(Dir / "search.lst"), "\xEF\xBB\xBF#old\r\n");
    }
    // The user may still save it.
    EXPECT_EQ(InChild(AsUser(), [&] { CloseTurningTheFirstTick(); }), "ok");
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "\xEF\xBB\xBFold\r\n");
}

// A temporary file that a save killed half-way left behind is taken away by the next save; files
// of the user's that only look like one (a copy beside the list) stay, whatever their names.
TEST_F(PosixListFile, OnlyOurOwnLeftoverGoesAtTheNextSave) {
    WriteBytes(Dir / "search.lst", BigListBytes());
    // A genuine leftover: a close of a large list, killed while its temporary file is there.
    const auto leftover = [&]() -> std::string {
        for (const auto& entry : fs::directory_iterator(Dir))
            if (entry.path().filename() != "search.lst") return entry.path().filename();
        return {};
    };
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (leftover().empty() && std::chrono::steady_clock::now() < giveUp) {
        const pid_t saver = fork();
        if (saver == 0)
            for (;;) CloseTurningTheFirstTick();
        const auto caught = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (leftover().empty() && std::chrono::steady_clock::now() < caught) {
        }
        kill(saver, SIGKILL);
        waitpid(saver, nullptr, 0);
    }
    const std::string ours = leftover();
    ASSERT_FALSE(ours.empty()) << "no save was caught half-way";
    const std::vector<std::string> users = {".search.lst.backup", ".search.lst.240131",
                                            ".search.lst.Ab12Cd", ".search.lst.bak",
                                            "search.lst.Ab12Cd"};
    for (const std::string& name : users) WriteBytes(Dir / name, "the user's own");
    CloseTurningTheFirstTick();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir)) names.push_back(entry.path().filename());
    std::vector<std::string> expected = users;
    expected.push_back("search.lst");
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << "leftover of the killed save: " << ours;
    for (const std::string& name : users)
        EXPECT_EQ(ReadBytes(Dir / name), "the user's own") << name;
}

TEST_F(PosixListFile, SavingThroughADanglingLinkCreatesItsFileAndKeepsTheLink) {
    fs::create_symlink("elsewhere.lst", Dir / "search.lst");
    ASSERT_FALSE(Platform::ListFilePresent(ListPath()));
    ListFileRecord none;  // the window found no list at its start
    SaveSearchList(ListPath(), List({{u"a", true}}), none);
    EXPECT_TRUE(fs::is_symlink(Dir / "search.lst"));
    EXPECT_EQ(ReadBytes(Dir / "elsewhere.lst"),
              "\xEF\xBB\xBF"
              "a\r\n");
    EXPECT_TRUE(Platform::ListFilePresent(ListPath()));
}

// Links that lead round in a circle: the list counts as absent, and its save says what is wrong.
TEST_F(PosixListFile, LinkLoopIsAbsentAndItsSaveSaysSo) {
    fs::create_symlink("loop.lst", Dir / "search.lst");
    fs::create_symlink("search.lst", Dir / "loop.lst");
    EXPECT_FALSE(Platform::ListFilePresent(ListPath()));
    ListFileRecord none;
    const std::string message = InChild([] {},
                                        [&] {
                                            SaveSearchList(ListPath(), List({{u"a", true}}), none);
                                        });
    EXPECT_EQ(message, CreatePrefix() + "Too many levels of symbolic links");
    EXPECT_TRUE(fs::is_symlink(Dir / "search.lst"));
    EXPECT_TRUE(fs::is_symlink(Dir / "loop.lst"));
    EXPECT_EQ(FilesInDir(), 2u);
}

TEST_F(PosixListFile, ReadOnlyFileIsRefusedAndKept) {
    WriteBytes(Dir / "search.lst", "keep\r\n");
    fs::permissions(Dir / "search.lst", fs::perms(0444));
    const std::string result = InChild(AsUser(), [&] { CloseTurningTheFirstTick(); });
    EXPECT_EQ(result, CreatePrefix() + Utf::EncodeUtf8(u"書き込む権限がありません"));
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "keep\r\n");
    EXPECT_EQ(FilesInDir(), 1u);
}

// A read-only list (or one on a read-only share) closed with no tick changed: nothing can be lost,
// so the window may close; the file stays as it is. A change still keeps the window open.
TEST_F(PosixListFile, ReadOnlyListClosedWithoutTickChangesLetsTheCloseGo) {
    WriteBytes(Dir / "search.lst", "a\r\n#b\r\n");
    fs::permissions(Dir / "search.lst", fs::perms(0444));
    const auto user = AsUser();
    const auto close = [&](bool untick) {
        return InChild(user, [&] {
            SearchList list;
            ListFileRecord record;
            LoadSearchList(ListPath(), list, record);
            ApplyMarkers(list);
            record.Ticks = TicksOf(list);
            if (untick) list.Entries[0].Ticked = false;
            SaveSearchList(ListPath(), list, record);
        });
    };
    EXPECT_EQ(close(false), "ok");
    const std::string changed = close(true);
    EXPECT_EQ(changed.substr(0, CreatePrefix().size()), CreatePrefix());
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "a\r\n#b\r\n");
    EXPECT_EQ(FilesInDir(), 1u);
}

// A folder prepared by someone else: no right to create files in it, but a list that anyone may
// write. No temporary file can be made there, so the list is written in place.
TEST_F(PosixListFile, WritableListInAFolderWithoutWriteRightIsWrittenInPlace) {
    WriteBytes(Dir / "search.lst", "\xEF\xBB\xBFold\r\nlist\r\n");
    const auto user = AsUser();
    if (geteuid() == 0) (void)!lchown((Dir / "search.lst").c_str(), 0, 0);  // not the user's own
    fs::permissions(Dir / "search.lst", fs::perms(0666));
    fs::permissions(Dir, fs::perms(0555));
    // The first close adds a marker, the second takes it away again.
    const std::string longer = InChild(user, [&] { CloseTurningTheFirstTick(); });
    const std::string afterLonger = ReadBytes(Dir / "search.lst");
    const std::string shorter = InChild(user, [&] { CloseTurningTheFirstTick(); });
    fs::permissions(Dir, fs::perms(0755));
    EXPECT_EQ(longer, "ok");
    EXPECT_EQ(afterLonger, "\xEF\xBB\xBF#old\r\nlist\r\n");
    EXPECT_EQ(shorter, "ok");
    // Ends where the new bytes end.
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "\xEF\xBB\xBFold\r\nlist\r\n");
    EXPECT_EQ(fs::status(Dir / "search.lst").permissions() & fs::perms::all, fs::perms(0666));
    EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(PosixListFile, ReadOnlyListInAFolderWithoutWriteRightIsRefusedAndKept) {
    WriteBytes(Dir / "search.lst", "keep\r\n");
    const auto user = AsUser();
    fs::permissions(Dir / "search.lst", fs::perms(0444));
    fs::permissions(Dir, fs::perms(0555));
    const std::string result = InChild(user, [&] { CloseTurningTheFirstTick(); });
    fs::permissions(Dir, fs::perms(0755));
    EXPECT_EQ(result.substr(0, CreatePrefix().size()), CreatePrefix());
    EXPECT_NE(result, CreatePrefix());
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "keep\r\n");
    EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(PosixListFile, InPlaceWriteFailingPartWayPutsTheOldBytesBack) {
    const std::string old = ListGrowingPast(16384, 1000);
    WriteBytes(Dir / "search.lst", old);
    const auto user = AsUser();
    fs::permissions(Dir / "search.lst", fs::perms(0666));
    fs::permissions(Dir, fs::perms(0555));
    // The write fails once the first 16 KiB of the new list are in the file.
    const std::string result = InChild(
        [&] {
            user();
            LimitWritesTo16KiB();
        },
        [&] { CloseUntickingAll(); });
    fs::permissions(Dir, fs::perms(0755));
    EXPECT_EQ(result, WriteFailed(Dir / "search.lst", SizeLimitReason));
    EXPECT_TRUE(ReadBytes(Dir / "search.lst") == old);
    EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(PosixListFile, UnreadableFileGivesTheOpenMessage) {
    WriteBytes(Dir / "search.lst", "secret\r\n");
    fs::permissions(Dir / "search.lst", fs::perms(0200));
    const std::string result = InChild(AsUser(), [&] {
        if (!Platform::ListFilePresent(ListPath())) throw Failure(u"absent");
        SearchList list;
        ListFileRecord record;
        LoadSearchList(ListPath(), list, record);
    });
    const std::string prefix = Utf::EncodeUtf8(u"ファイル " + ListPath() + u" は開けません。 ");
    EXPECT_EQ(result.substr(0, prefix.size()), prefix);
    EXPECT_EQ(result.back(), ' ');
}

TEST_F(PosixListFile, ListUnreadableAtTheCloseIsNeverWrittenOver) {
    WriteBytes(Dir / "search.lst", "a\r\nb\r\n");
    const auto user = AsUser();
    const std::string withChanges = InChild(user, [&] {
        SearchList list;
        ListFileRecord record;
        LoadSearchList(ListPath(), list, record);
        ApplyMarkers(list);
        record.Ticks = {true, true};
        fs::permissions(Dir / "search.lst",
                        fs::perms(0200));          // its owner may write but not read it
        SaveSearchList(ListPath(), list, record);  // nothing to carry: no failure
        list.Entries[0].Ticked = false;
        SaveSearchList(ListPath(), list, record);
    });
    fs::permissions(Dir / "search.lst", fs::perms(0644));
    const std::string prefix = Utf::EncodeUtf8(u"ファイル " + ListPath() + u" は開けません。 ");
    EXPECT_EQ(withChanges.substr(0, prefix.size()), prefix);
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "a\r\nb\r\n");
}

TEST_F(PosixListFile, UnsearchableDirectoryIsJudgedByItsListing) {
    WriteBytes(Dir / "search.lst", "a\r\n");
    fs::create_directory(Dir / "sub");
    fs::create_directory(Dir / "sub" / "search.lst");
    const auto user = AsUser();
    // Read but not search rights: the attributes cannot be read, the listing can.
    fs::permissions(Dir, fs::perms(0444));
    const std::string file = InChild(user, [&] {
        if (!Platform::ListFilePresent(ListPath())) throw Failure(u"absent");
    });
    fs::permissions(Dir, fs::perms(0755));
    fs::permissions(Dir / "sub", fs::perms(0444));
    const std::string directory = InChild(user, [&] {
        if (!Platform::ListFilePresent((Dir / "sub" / "search.lst").u16string()))
            throw Failure(u"absent");
    });
    fs::permissions(Dir / "sub", fs::perms(0755));
    EXPECT_EQ(file, "ok");
    EXPECT_EQ(directory, "absent");
}

TEST_F(PosixListFile, FullDiskLeavesTheOldFileWhole) {
    const std::string old = ListGrowingPast(16384, 1000);
    WriteBytes(Dir / "search.lst", old);
    const std::string result = InChild(LimitWritesTo16KiB, [&] { CloseUntickingAll(); });
    EXPECT_EQ(result, WriteFailed(Dir / "search.lst", SizeLimitReason));
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), old);
    EXPECT_EQ(FilesInDir(), 1u);  // no temporary file left behind
}

TEST_F(PosixListFile, FileVanishingBeforeTheReadGivesTheOpenMessage) {
    WriteBytes(Dir / "search.lst", "a\r\n");
    ASSERT_TRUE(Platform::ListFilePresent(ListPath()));
    fs::remove(Dir / "search.lst");
    SearchList list;
    ListFileRecord record;
    try {
        LoadSearchList(ListPath(), list, record);
        FAIL() << "read a file that is gone";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.Message,
                  u"ファイル " + ListPath() + u" は開けません。 No such file or directory ");
    }
}

TEST_F(PosixListFile, NewFileTakesTheUsualPermissions) {
    const mode_t mask = umask(022);
    ListFileRecord none;  // the window found no list at its start
    SaveSearchList(ListPath(), List({{u"a", true}}), none);
    umask(mask);
    EXPECT_EQ(fs::status(Dir / "search.lst").permissions() & fs::perms::all, fs::perms(0644));
}

}  // namespace

namespace {

// The save that the test below traces: this program, started again under strace on this test,
// replaces the list named in TAMSURIN_TRACED_LIST.
TEST(PosixTracedSave, Child) {
    const char* list = std::getenv("TAMSURIN_TRACED_LIST");
    if (!list) GTEST_SKIP() << "started by PosixListFile.TemporaryFileIsFlushedBeforeItReplaces...";
    Platform::ReplaceWholeFile(Utf::DecodeUtf8Lenient(list), "#a\r\nb\r\n");
}

// The temporary file is flushed to the disk before it takes the list's place (else a crash of the
// system soon after the save may leave an empty list): the system calls of a real save, as strace
// sees them, flush the temporary file's descriptor before the rename.
TEST_F(PosixListFile, TemporaryFileIsFlushedBeforeItReplacesTheList) {
    if (std::system("strace -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed (scripts/deps.sh installs it)";
    WriteBytes(Dir / "search.lst", "a\r\nb\r\n");
    char program[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", program, sizeof program - 1), 0);
    const fs::path trace =
        fs::temp_directory_path() / ("tamsurin-trace-" + std::to_string(getpid()));
    // LeakSanitizer stops the threads at the exit through ptrace, which a traced process refuses.
    const std::string command =
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" TAMSURIN_TRACED_LIST='" +
        (Dir / "search.lst").string() +
        "' strace -f -qq -e trace=open,openat,fsync,fdatasync,rename,renameat,renameat2 -o '" +
        trace.string() + "' '" + program + "' --gtest_filter=PosixTracedSave.Child >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(trace);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    fs::remove(trace);
    if (status != 0 && lines.empty()) GTEST_SKIP() << "strace cannot trace here (ptrace refused)";
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "#a\r\nb\r\n");

    // The temporary file's descriptor, then its flush and the rename, in the order made.
    std::string descriptor;
    size_t flushed = 0, renamed = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.find(".tamsurin-save.") == std::string::npos &&
            (descriptor.empty() || line.find("sync(" + descriptor + ")") == std::string::npos))
            continue;
        if (line.find("open") != std::string::npos && descriptor.empty()) {
            const size_t equals = line.rfind("= ");
            ASSERT_NE(equals, std::string::npos) << line;
            descriptor = line.substr(equals + 2);
        } else if (line.find("sync(" + descriptor + ")") != std::string::npos && !renamed) {
            flushed = i + 1;
        } else if (line.find("rename") != std::string::npos) {
            renamed = i + 1;
        }
    }
    ASSERT_FALSE(descriptor.empty()) << "no temporary file made";
    ASSERT_GT(renamed, 0u) << "no rename";
    EXPECT_GT(flushed, 0u) << "the temporary file is not flushed before its rename";
    EXPECT_LT(flushed, renamed);
}

}  // namespace
