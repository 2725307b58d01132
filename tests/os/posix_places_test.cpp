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
    for (const Case& c :
         {Case{"/x/cfg", "/h", "/x/cfg/tamsurin/"}, Case{"/x/cfg//", "/h", "/x/cfg/tamsurin/"},
          Case{std::nullopt, "/h", "/h/.config/tamsurin/"}, Case{"", "/h/", "/h/.config/tamsurin/"},
          Case{"relative/cfg", "/h", "/h/.config/tamsurin/"},
          Case{std::nullopt, std::nullopt, passwd + "/.config/tamsurin/"},
          Case{std::nullopt, "", passwd + "/.config/tamsurin/"}}) {
        const Variable configHome("XDG_CONFIG_HOME", c.ConfigHome);
        const Variable home("HOME", c.Home);
        EXPECT_EQ(Utf::EncodeUtf8(Platform::UserListFolder()), c.Folder)
            << c.ConfigHome.value_or("(unset)") << " " << c.Home.value_or("(unset)");
    }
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
