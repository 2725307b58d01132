// The user's folder for the list and the shared lists as the XDG base-directory variables name
// them, and the folders made for the user's copy.

#include "ports/places.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "ports/files.h"
#include "ports/utf.h"
#include "testsupport.h"
#include "os/posix_child.h"
#include "ports/failure.h"

namespace {

// Sets (or, for none, unsets) an environment variable for the test's time.
class Variable {
  public:
    Variable(const char* name, std::optional<std::string> value) : Name(name) {
        if (const char* old = std::getenv(name)) Old = old;
        Set(value);
    }
    ~Variable() { Set(Old); }
    void Set(const std::optional<std::string>& value) {
        if (value)
            setenv(Name, value->c_str(), 1);
        else
            unsetenv(Name);
    }

  private:
    const char* Name;
    std::optional<std::string> Old;
};

std::string PasswdHome() {
    const passwd* entry = getpwuid(geteuid());
    return entry ? entry->pw_dir : "";
}

TEST(PosixPlaces, UserFolderFollowsXdgConfigHome) {
    struct Case {
        std::optional<std::string> ConfigHome, Home;
        std::string Folder;
    };
    const std::string passwd = PasswdHome();
    // A home that is there: root takes no home that is not.
    const std::string h =
        (std::filesystem::temp_directory_path() / ("tamsurin-home-" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(h);
    for (const Case& c :
         {Case{"/x/cfg", h, "/x/cfg/tamsurin/"}, Case{"/x/cfg//", h, "/x/cfg/tamsurin/"},
          Case{std::nullopt, h, h + "/.config/tamsurin/"},
          Case{"", h + "/", h + "/.config/tamsurin/"},
          Case{"relative/cfg", h, h + "/.config/tamsurin/"},
          Case{std::nullopt, std::nullopt, passwd + "/.config/tamsurin/"},
          Case{std::nullopt, "", passwd + "/.config/tamsurin/"}}) {
        const Variable configHome("XDG_CONFIG_HOME", c.ConfigHome);
        const Variable home("HOME", c.Home);
        EXPECT_EQ(Utf::EncodeUtf8(Platform::UserListFolder()), c.Folder)
            << c.ConfigHome.value_or("(unset)") << " " << c.Home.value_or("(unset)");
    }
    std::filesystem::remove(h);
}

TEST(PosixPlaces, SharedListsFollowXdgConfigDirsThenThePackagesList) {
    struct Case {
        std::optional<std::string> ConfigDirs;
        std::vector<std::string> Files;
    };
    const std::string package = "/usr/share/tamsurin/search.lst";
    for (const Case& c : {Case{std::nullopt, {"/etc/xdg/tamsurin/search.lst", package}},
                          Case{"", {"/etc/xdg/tamsurin/search.lst", package}},
                          Case{"/a:relative:/b/::/c",
                               {"/a/tamsurin/search.lst", "/b/tamsurin/search.lst",
                                "/c/tamsurin/search.lst", package}}}) {
        const Variable configDirs("XDG_CONFIG_DIRS", c.ConfigDirs);
        std::vector<std::string> files;
        for (const std::u16string& file : Platform::SharedListFiles())
            files.push_back(Utf::EncodeUtf8(file));
        EXPECT_EQ(files, c.Files) << c.ConfigDirs.value_or("(unset)");
    }
}

class PosixRootsPlaces : public TempDirTest {};

// Run as root with a user's HOME (sudo -E), the user's home gets nothing of root's: root's list is
// under its own home, and a program folder of the user's is not root's.
TEST_F(PosixRootsPlaces, RootsListStaysOutOfAnotherUsersHome) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const std::string roots = PasswdHome() + "/.config/tamsurin/";
    const std::string users = (Dir / "alice").string();
    const std::string own = (Dir / "root").string();
    ASSERT_EQ(mkdir(users.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((users + "/opt").c_str(), 0755), 0);
    ASSERT_EQ(chown(users.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(chown((users + "/opt").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(mkdir(own.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((own + "/opt").c_str(), 0755), 0);
    struct Case {
        std::optional<std::string> ConfigHome, Home;
        std::string Folder;
    };
    for (const Case& c : {
             Case{std::nullopt, users, roots},       // no ~/.config yet: the home decides
             Case{users + "/.config", "/h", roots},  // XDG_CONFIG_HOME kept by sudo -E
             Case{users + "/a/b/c", own, roots},     // the nearest folder there is counts
             Case{std::nullopt, own, own + "/.config/tamsurin/"},  // root's own folders are root's
             Case{own + "/cfg", users, own + "/cfg/tamsurin/"},
         }) {
        const Variable configHome("XDG_CONFIG_HOME", c.ConfigHome);
        const Variable home("HOME", c.Home);
        EXPECT_EQ(Utf::EncodeUtf8(Platform::UserListFolder()), c.Folder)
            << c.ConfigHome.value_or("(unset)") << " " << c.Home.value_or("(unset)");
    }
    // The user's ~/.config, once there, is in their home whoever made it: a ~/.config of root's
    // (left by another program run with sudo -E) does not make the home root's.
    ASSERT_EQ(mkdir((users + "/.config").c_str(), 0700), 0);
    for (const bool usersOwn : {false, true}) {
        if (usersOwn) {
            ASSERT_EQ(chown((users + "/.config").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        const Variable configHome("XDG_CONFIG_HOME", std::nullopt);
        const Variable home("HOME", users);
        EXPECT_EQ(Utf::EncodeUtf8(Platform::UserListFolder()), roots) << usersOwn;
    }
    // Nothing at the top of the file system, nor for a home that is not there: root's own.
    for (const std::string& home : {std::string("/"), (Dir / "gone").string()}) {
        const Variable configHome("XDG_CONFIG_HOME", std::nullopt);
        const Variable variable("HOME", home);
        EXPECT_EQ(Utf::EncodeUtf8(Platform::UserListFolder()), roots) << home;
    }
    EXPECT_FALSE(std::filesystem::exists(Dir / "gone"));
    EXPECT_FALSE(Platform::FolderHoldsUsersList(
        std::filesystem::path(users + "/opt/").u16string(),
        std::filesystem::path(users + "/opt/search.lst").u16string()));
    EXPECT_TRUE(
        Platform::FolderHoldsUsersList(std::filesystem::path(own + "/opt/").u16string(),
                                       std::filesystem::path(own + "/opt/search.lst").u16string()));
}

// The user's list is one they may read as well as write: a list they may only write (mode 0200)
// would be written over without its content known, so its folder is not taken for theirs.
TEST_F(PosixRootsPlaces, AListTheUserMayWriteButNotReadIsNotTheirs) {
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(Dir.c_str(), Nobody, Nobody), 0);
    }
    const auto check = [this] {
        struct Case {
            const char* Name;
            mode_t Mode;
            bool Users;
        };
        std::string report;
        for (const Case& c : {Case{"read-write", 0600, true}, Case{"write only", 0200, false},
                              Case{"read only", 0400, false}}) {
            const std::filesystem::path folder = Dir / c.Name;
            std::filesystem::create_directory(folder);
            WriteBytes(folder / "search.lst", "a=\n");
            chmod((folder / "search.lst").c_str(), c.Mode);
            if (Platform::FolderHoldsUsersList((folder / "").u16string(),
                                               (folder / "search.lst").u16string()) != c.Users)
                report += std::string(c.Name) + " ";
        }
        if (!report.empty()) throw Failure(Utf::DecodeUtf8Lenient("wrong: " + report));
    };
    const std::function<void()> prepare =
        root ? std::function<void()>(BecomeNobody) : std::function<void()>([] {});
    EXPECT_EQ(InChild(prepare, check), "ok");
}

// Root's rules are root's alone. An ordinary user keeps an XDG_CONFIG_HOME in a folder someone
// else owns (a shared /srv, a folder an administrator made for them), and a program folder of
// another user's that they may write is theirs to keep the list in.
TEST_F(PosixRootsPlaces, AnOrdinaryUserKeepsFoldersOthersOwn) {
    const std::filesystem::path shared = Dir / "shared";
    std::filesystem::create_directory(shared);
    chmod(shared.c_str(), 0777);  // as root: a folder of root's that the user may write
    const bool root = geteuid() == 0;
    if (!root) GTEST_SKIP() << "needs root, to own a folder another user writes in";
    const auto check = [&] {
        std::string report;
        const Variable configHome("XDG_CONFIG_HOME", (shared / "cfg").string());
        if (Utf::EncodeUtf8(Platform::UserListFolder()) != (shared / "cfg" / "tamsurin/").string())
            report += "XDG_CONFIG_HOME ";
        if (!Platform::FolderHoldsUsersList((shared / "").u16string(),
                                            (shared / "search.lst").u16string()))
            report += "program folder ";
        if (!report.empty()) throw Failure(Utf::DecodeUtf8Lenient("not the user's: " + report));
    };
    EXPECT_EQ(InChild(BecomeNobody, check), "ok");
}

class PosixMakeFolders : public TempDirTest {};

TEST_F(PosixMakeFolders, NewParentsAreTheUsersAloneAndTheLastTakesTheUmask) {
    const mode_t mask = umask(022);
    Platform::MakeFolders((Dir / "config" / "tamsurin" / "").u16string());
    Platform::MakeFolders((Dir / "config" / "tamsurin").u16string());  // there already: fine
    umask(mask);
    struct stat config, own;
    ASSERT_EQ(stat((Dir / "config").c_str(), &config), 0);
    ASSERT_EQ(stat((Dir / "config" / "tamsurin").c_str(), &own), 0);
    EXPECT_EQ(config.st_mode & 07777, 0700u);
    EXPECT_EQ(own.st_mode & 07777, 0755u);

    WriteBytes(Dir / "file", "x");
    EXPECT_THROW(Platform::MakeFolders((Dir / "file" / "tamsurin" / "").u16string()),
                 Platform::FileError);
    EXPECT_THROW(Platform::MakeFolders((Dir / "file").u16string()), Platform::FileError);
}

}  // namespace
