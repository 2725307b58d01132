// Where the window's list lives, against real files: the program's folder (the user's or not), a
// list beside it or not, a user's copy or not, the shared lists, a user's folder that cannot be
// made. Where this process passes every permission check (root), the table runs as "nobody" in a
// child process on Linux; elsewhere rows that need a folder this user may not write are not built.

#include "searchlist/listlocation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>
#include <utility>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "ports/failure.h"
#include "ports/files.h"
#include "testsupport.h"
#ifndef _WIN32
#include <unistd.h>

#include "os/posix_child.h"
#endif

namespace {

namespace fs = std::filesystem;

enum class Folder { Users, ReadOnly, ListIsDirectory, ListReadOnly, ListIsLinkLoop };
enum class Expect { Beside, UserCopy, Shared1, Shared2 };
enum class Copy { None, Kept, FromBeside, FromShared1, FromShared2 };

struct Row {
    const char* Name;
    Folder Program;
    bool Beside;    // a list beside the program
    bool UserCopy;  // the user's copy is there already
    bool Shared1, Shared2;
    bool UserFolderMakeable;
    ListHome Home;
    Expect Path;
    Copy UserList;  // what the user's copy holds afterwards
};

const std::string BesideBytes = "\xEF\xBB\xBFhttps://beside.test/?q=\r\n";
const std::string UserBytes = "\xEF\xBB\xBF#https://user.test/?q=\r\n";
const std::string Shared1Bytes = "https://shared1.test/?q=\n";
const std::string Shared2Bytes = "https://shared2.test/?q=\n";

// clang-format off
const Row Rows[] = {
    // name                                   program folder          beside user   sh1    sh2    mkdir  home               path               user's copy after
    {"writable folder with its list",         Folder::Users,           true,  false, true,  false, true,  ListHome::Program, Expect::Beside,   Copy::None},
    {"writable folder beats a user's copy",   Folder::Users,           true,  true,  false, false, true,  ListHome::Program, Expect::Beside,   Copy::Kept},
    {"writable folder, no list, none shipped", Folder::Users,          false, true,  false, false, true,  ListHome::Program, Expect::Beside,   Copy::Kept},
    {"writable folder, no list, one shipped", Folder::Users,           false, false, false, true,  true,  ListHome::User,    Expect::UserCopy, Copy::FromShared2},
    {"writable folder, no list, own copy",    Folder::Users,           false, true,  true,  false, true,  ListHome::User,    Expect::UserCopy, Copy::Kept},
    {"read-only folder: copy of its list",    Folder::ReadOnly,        true,  false, true,  false, true,  ListHome::User,    Expect::UserCopy, Copy::FromBeside},
    {"read-only folder: the copy stays",      Folder::ReadOnly,        true,  true,  true,  false, true,  ListHome::User,    Expect::UserCopy, Copy::Kept},
    {"read-only folder, no list: shared",     Folder::ReadOnly,        false, false, true,  true,  true,  ListHome::User,    Expect::UserCopy, Copy::FromShared1},
    {"first shared list missing: the next",   Folder::ReadOnly,        false, false, false, true,  true,  ListHome::User,    Expect::UserCopy, Copy::FromShared2},
    {"no list anywhere: nothing copied",      Folder::ReadOnly,        false, false, false, false, true,  ListHome::User,    Expect::UserCopy, Copy::None},
    {"list is a directory",                   Folder::ListIsDirectory, false, false, true,  false, true,  ListHome::User,    Expect::UserCopy, Copy::FromShared1},
    {"list read-only in a writable folder",   Folder::ListReadOnly,    true,  false, true,  false, true,  ListHome::User,    Expect::UserCopy, Copy::FromBeside},
    {"copy cannot be made: list beside",      Folder::ReadOnly,        true,  false, true,  false, false, ListHome::Shipped, Expect::Beside,   Copy::None},
    {"copy cannot be made: shared list",      Folder::ReadOnly,        false, false, false, true,  false, ListHome::Shipped, Expect::Shared2,  Copy::None},
    {"copy cannot be made, no list at all",   Folder::ReadOnly,        false, false, false, false, false, ListHome::User,    Expect::UserCopy, Copy::None},
#ifndef _WIN32
    {"list is a link loop",                   Folder::ListIsLinkLoop,  false, false, true,  false, true,  ListHome::User,    Expect::UserCopy, Copy::FromShared1},
#endif
};
// clang-format on

std::u16string Slashed(const fs::path& folder) { return (folder / "").u16string(); }

// Whether a folder made read-only still takes new files from this process.
bool StillWritable(const fs::path& folder) {
    const fs::path probe = folder / "probe";
    WriteBytes(probe, "x");
    const bool written = fs::exists(probe);
    std::error_code ignored;
    fs::remove(probe, ignored);
    return written;
}

// Builds the row in `root`, decides, and describes every difference from the row's expectation;
// empty when there is none. `skipped` is set where this user cannot be kept out of a folder.
std::string RunRow(const Row& row, const fs::path& root, bool& skipped) {
    // Folders made read-only from outside, where this process cannot make one (Wine keeps no
    // read-only state for a folder): the decision only ever reads the program's folder.
    const char* given = std::getenv("TAMSURIN_READONLY_PROGRAM_FOLDERS");
    const bool outside = given && row.Program == Folder::ReadOnly;
    const fs::path program =
        outside ? fs::path(given) / (row.Beside ? "with-list" : "without-list") : root / "program";
    const fs::path user = root / "config" / "tamsurin", shared1 = root / "xdg1",
                   shared2 = root / "xdg2";
    fs::create_directories(root);
    if (!outside) fs::create_directories(program);
    fs::create_directories(shared1);
    fs::create_directories(shared2);
    if (row.Beside && !outside) WriteBytes(program / "search.lst", BesideBytes);
    if (row.UserCopy) {
        fs::create_directories(user);
        WriteBytes(user / "search.lst", UserBytes);
    }
    if (!row.UserFolderMakeable) WriteBytes(root / "config", "a file where the folder would be");
    if (row.Shared1) WriteBytes(shared1 / "search.lst", Shared1Bytes);
    if (row.Shared2) WriteBytes(shared2 / "search.lst", Shared2Bytes);
    switch (row.Program) {
        case Folder::Users:
            break;
        case Folder::ReadOnly:
            if (!outside)
                fs::permissions(program, fs::perms::owner_read | fs::perms::owner_exec |
                                             fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
            if (StillWritable(program)) skipped = true;
            break;
        case Folder::ListIsDirectory:
            fs::create_directory(program / "search.lst");
            break;
        case Folder::ListReadOnly:
            fs::permissions(
                program / "search.lst",
                fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                fs::perm_options::remove);
            break;
        case Folder::ListIsLinkLoop:
            fs::create_symlink("search.lst", program / "search.lst");
            break;
    }
    std::error_code ignored;
    if (skipped) {
        if (!outside)
            fs::permissions(program, fs::perms::owner_all, fs::perm_options::add, ignored);
        return {};
    }

    const ListPlaces places{Slashed(program), [&] { return Slashed(user); },
                            [&] {
                                return std::vector<std::u16string>{
                                    (shared1 / "search.lst").u16string(),
                                    (shared2 / "search.lst").u16string()};
                            }};
    const ListLocation location = LocateSearchList(places);
    if (!outside) fs::permissions(program, fs::perms::owner_all, fs::perm_options::add, ignored);

    std::ostringstream differences;
    if (location.Home != row.Home)
        differences << " home " << static_cast<int>(location.Home) << " not "
                    << static_cast<int>(row.Home) << ";";
    const fs::path expectedPath = row.Path == Expect::Beside     ? program / "search.lst"
                                  : row.Path == Expect::UserCopy ? user / "search.lst"
                                  : row.Path == Expect::Shared1  ? shared1 / "search.lst"
                                                                 : shared2 / "search.lst";
    if (location.Path != expectedPath.u16string())
        differences << " path " << Utf::EncodeUtf8(location.Path) << ";";
    const bool copyThere = fs::is_regular_file(user / "search.lst");
    const std::string copy = ReadBytes(user / "search.lst");
    const std::string expectedCopy = row.UserList == Copy::Kept          ? UserBytes
                                     : row.UserList == Copy::FromBeside  ? BesideBytes
                                     : row.UserList == Copy::FromShared1 ? Shared1Bytes
                                     : row.UserList == Copy::FromShared2 ? Shared2Bytes
                                                                         : std::string();
    if (copyThere != (row.UserList != Copy::None) || copy != expectedCopy)
        differences << " user's copy " << (copyThere ? "\"" + copy + "\"" : "absent") << ";";
    // The shipped lists are only ever read.
    if ((row.Beside && row.Program != Folder::ListIsDirectory &&
         ReadBytes(program / "search.lst") != BesideBytes) ||
        (row.Shared1 && ReadBytes(shared1 / "search.lst") != Shared1Bytes))
        differences << " a shipped list changed;";
    return differences.str().empty() ? std::string()
                                     : row.Name + std::string(":") + differences.str();
}

class ListLocationTable : public TempDirTest {};

TEST_F(ListLocationTable, EveryRow) {
    const auto runAll = [&](int& skippedRows) {
        std::string report;
        int n = 0;
        for (const Row& row : Rows) {
            bool skipped = false;
            const std::string difference = RunRow(row, Dir / std::to_string(n++), skipped);
            if (skipped) ++skippedRows;
            if (!difference.empty()) report += difference + "\n";
        }
        return report;
    };
#ifndef _WIN32
    if (geteuid() == 0) {
        // Root writes any folder: the table runs as "nobody", in a folder that user owns.
        (void)!chown(Dir.c_str(), Nobody, Nobody);
        const std::string result = InChild(BecomeNobody, [&] {
            int skippedRows = 0;
            const std::string report = runAll(skippedRows);
            if (skippedRows) throw Failure(u"rows not built as nobody");
            if (!report.empty()) throw Failure(Utf::DecodeUtf8Lenient(report));
        });
        EXPECT_EQ(result, "ok");
        return;
    }
#endif
    int skippedRows = 0;
    EXPECT_EQ(runAll(skippedRows), "");
    // Where the script that runs the table as a user permissions bind handed it read-only folders,
    // every row must have been built.
    if (std::getenv("TAMSURIN_READONLY_PROGRAM_FOLDERS")) {
        EXPECT_EQ(skippedRows, 0);
    }
    if (skippedRows)
        std::cout << skippedRows
                  << " rows need a folder this user cannot be kept out of: not built here\n";
}

class ListLocationClose : public TempDirTest {
  protected:
    // A program folder of the test's with a list beside it, the user's folder inside the test's.
    ListPlaces Places(std::vector<std::u16string> shared = {}) {
        fs::create_directories(Dir / "program");
        return {(Dir / "program" / "").u16string(),
                [this] { return (Dir / "user" / "").u16string(); }, [shared] { return shared; }};
    }
    // The list as the window read it from `bytes`, markers applied: a ticked and an unticked one.
    static SearchList ReadList(const std::string& path, ListFileRecord& record) {
        SearchList list;
        LoadSearchList(fs::path(path).u16string(), list, record);
        ApplyMarkers(list);
        record.Ticks = TicksOf(list);
        return list;
    }
};

#ifndef _WIN32  // on Windows the lock's pump runs only when a message comes
// Two windows start at one moment with no copy yet: the second finds the first's copy made while
// it waited for the lock, and keeps it rather than writing the shipped list over it.
TEST_F(ListLocationClose, TheFirstStartsCopyIsNotMadeOverACopyMadeMeanwhile) {
    fs::create_directories(Dir / "shipped");
    WriteBytes(Dir / "shipped" / "search.lst", Shared1Bytes);
    // No list beside the program, one shipped: the start makes the user's copy.
    const ListPlaces places = Places({(Dir / "shipped" / "search.lst").u16string()});
    fs::create_directories(Dir / "user");
    const std::string theirs = "https://made.meanwhile.test/?q=\n";
    std::promise<void> taken, release;
    std::thread other([&] {
        const Platform::ListFileLock held((Dir / "user" / "search.lst").u16string());
        taken.set_value();
        release.get_future().wait();
    });
    taken.get_future().wait();
    bool first = true;
    Platform::SetListFileLockPump([&] {
        if (std::exchange(first, false)) {
            WriteBytes(Dir / "user" / "search.lst", theirs);  // the other window's copy
            release.set_value();
        }
        return true;
    });
    const ListLocation location = LocateSearchList(places);
    Platform::SetListFileLockPump(nullptr);
    if (first) release.set_value();
    other.join();
    ASSERT_FALSE(first) << "the copy was made without waiting for the lock";
    EXPECT_EQ(location.Home, ListHome::User);
    EXPECT_EQ(ReadBytes(Dir / "user" / "search.lst"), theirs);
}
#endif

// A shipped list read as it is (the copy could not be made): with no tick changed the close goes
// without a word; with one, it says why it cannot be kept.
TEST_F(ListLocationClose, AShippedListWithoutTickChangesClosesWithoutAQuestion) {
    fs::create_directories(Dir / "shipped");
    WriteBytes(Dir / "shipped" / "search.lst", "a=\n#b=\n");
    WriteBytes(Dir / "user", "a file where the user's folder would be");
    const ListPlaces places = Places();
    ListLocation location;
    location.Home = ListHome::Shipped;
    location.Path = (Dir / "shipped" / "search.lst").u16string();
    ListFileRecord record;
    SearchList list = ReadList((Dir / "shipped" / "search.lst").string(), record);
    EXPECT_EQ(SaveSearchListAtClose(location, places, list, record), std::nullopt);
    list.Entries[1].Ticked = true;
    EXPECT_NE(SaveSearchListAtClose(location, places, list, record), std::nullopt);
    EXPECT_EQ(ReadBytes(Dir / "shipped" / "search.lst"), "a=\n#b=\n");
}

// Once a close has carried the tick changes into the user's copy (the list beside the program had
// become a folder), the window's later saves go there too (a log-off that another program
// cancelled, then the close), even where the list beside the program is a file again.
TEST_F(ListLocationClose, AfterTheChangesWentIntoTheCopyLaterSavesGoThereToo) {
    const ListPlaces places = Places();
    const fs::path beside = Dir / "program" / "search.lst";
    WriteBytes(beside, "a=\r\nb=\r\n");
    ListLocation location = LocateSearchList(places);
    ASSERT_EQ(location.Home, ListHome::Program);
    ListFileRecord record;
    SearchList list = ReadList(beside.string(), record);
    fs::remove(beside);
    fs::create_directory(beside);
    list.Entries[0].Ticked = false;
    ASSERT_EQ(SaveSearchListAtClose(location, places, list, record), std::nullopt);
    EXPECT_EQ(location.Home, ListHome::User);
    const std::string copy = ReadBytes(Dir / "user" / "search.lst");
    EXPECT_NE(copy.find("#a="), std::string::npos) << copy;

    fs::remove(beside);
    WriteBytes(beside, "a=\r\nb=\r\n");
    list.Entries[1].Ticked = false;
    ASSERT_EQ(SaveSearchListAtClose(location, places, list, record), std::nullopt);
    EXPECT_EQ(ReadBytes(beside), "a=\r\nb=\r\n");
    const std::string later = ReadBytes(Dir / "user" / "search.lst");
    EXPECT_NE(later.find("#a="), std::string::npos) << later;
    EXPECT_NE(later.find("#b="), std::string::npos) << later;
}

}  // namespace
