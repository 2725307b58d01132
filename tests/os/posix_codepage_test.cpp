// The locale's character set standing for the ANSI code page. The locales are made by the test
// setup (localedef); a missing one is a setup fault, so it fails rather than skips.

#include <gtest/gtest.h>

#include <clocale>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "ports/codepage.h"
#include "os/posix/native.h"
#include "ports/programpath.h"
#include "ports/files.h"
#include "searchlist/listlocation.h"
#include "searchlist/searchlist.h"
#include "testsupport.h"

namespace {

class WithLocale {
  public:
    explicit WithLocale(const char* name) : Before(std::setlocale(LC_ALL, nullptr)) {
        Ok = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~WithLocale() { std::setlocale(LC_ALL, Before.c_str()); }
    bool Ok;

  private:
    std::string Before;
};

TEST(PosixCodePage, CAndUtf8LocalesFollowTheUtf8Rules) {
    for (const char* name : {"C", "POSIX", "C.UTF-8"}) {
        WithLocale locale(name);
        ASSERT_TRUE(locale.Ok) << name;
        EXPECT_TRUE(Platform::SystemCodePageIsUtf8()) << name;
        EXPECT_EQ(Platform::DecodeSystemCodePage("a\xC0\xE6\xA4\x9C"), u"a\uFFFD検");
        SearchList list;
        list.Entries = {{u"検索", true}};
        EXPECT_EQ(FormatListFile(list), "\xEF\xBB\xBF\xE6\xA4\x9C\xE7\xB4\xA2\r\n");
    }
}

TEST(PosixCodePage, ShiftJisRoundTrip) {
    WithLocale locale("ja_JP.SJIS");
    ASSERT_TRUE(locale.Ok) << "make it with: localedef -f SHIFT_JIS -i ja_JP ja_JP.SJIS";
    EXPECT_FALSE(Platform::SystemCodePageIsUtf8());
    const std::string bytes = "\x8C\x9F\x8D\xF5\r\n#https://a.test/?q=\r\n";  // 検索
    SearchList list = ParseListFile(bytes);
    ApplyMarkers(list);
    EXPECT_EQ(list.Entries,
              (std::vector<SearchEntry>{{u"検索", true}, {u"https://a.test/?q=", false}}));
    EXPECT_EQ(FormatListFile(list), bytes);  // no mark, byte for byte
    // What Shift_JIS cannot hold becomes its default character.
    EXPECT_EQ(Platform::EncodeSystemCodePage(u"a\u00E9\U0001F600b"), "a??b");
    // Undecodable bytes never fail the read.
    EXPECT_EQ(Platform::DecodeSystemCodePage("a\x80"
                                             "b")
                  .front(),
              u'a');
}

TEST(PosixCodePage, WesternSingleByteRoundTrip) {
    WithLocale locale("en_US.ISO-8859-1");
    ASSERT_TRUE(locale.Ok) << "make it with: localedef -f ISO-8859-1 -i en_US en_US.ISO-8859-1";
    EXPECT_FALSE(Platform::SystemCodePageIsUtf8());
    // UTF-8 text without a mark is read as Latin-1: other characters, written back unchanged.
    const std::string bytes = "caf\xC3\xA9\r\n";
    SearchList list = ParseListFile(bytes);
    ASSERT_EQ(list.Entries.size(), 1u);
    EXPECT_EQ(list.Entries[0].Text, u"caf\u00C3\u00A9");
    ApplyMarkers(list);
    EXPECT_EQ(FormatListFile(list), bytes);
    EXPECT_EQ(Platform::EncodeSystemCodePage(u"検x"), "?x");
}

}  // namespace

// The program's own path stays the system's bytes, whatever the locale's character set makes of
// them: a folder name in CP932 (from a Windows zip unpacked with unzip) where the locale is UTF-8.
namespace {

const std::string Cp932Folder = "\x93\xFA\x96\x7B\x8C\xEA";  // 日本語 in CP932

TEST(PosixPath, EveryPathComesBackAsTheSameBytes) {
    WithLocale locale("C.UTF-8");
    ASSERT_TRUE(locale.Ok);
    for (const std::string& bytes :
         {std::string("/tmp/plain/"), std::string("/home/\xE6\x97\xA5\xE6\x9C\xAC/search.lst"),
          "/x/" + Cp932Folder + "/", "/\xE6\x97\xA5/" + Cp932Folder + "/\xED\xB2\x80/\xFF",
          std::string("\x80")}) {
        const std::u16string text = Posix::FromNative(bytes);
        EXPECT_EQ(Posix::NativePath(text), bytes);
    }
    // A name that decodes exactly is shown as its characters; only the other names are escaped.
    EXPECT_EQ(Posix::FromNative("/\xE6\x97\xA5/" + Cp932Folder).substr(0, 3), u"/日/");
}

class PosixPathFiles : public TempDirTest {};

TEST_F(PosixPathFiles, ListInAFolderOfAnotherCharacterSetIsFoundReadAndWritten) {
    WithLocale locale("C.UTF-8");
    ASSERT_TRUE(locale.Ok);
    const std::filesystem::path folder = Dir / Cp932Folder;
    std::filesystem::create_directory(folder);
    WriteBytes(folder / "search.lst",
               "\xEF\xBB\xBF"
               "a\r\n#b\r\n");
    const std::u16string path = Posix::FromNative((folder / "search.lst").native());
    ASSERT_TRUE(Platform::ListFilePresent(path));
    SearchList list;
    ListFileRecord record;
    LoadSearchList(path, list, record);
    ApplyMarkers(list);
    record.Ticks = TicksOf(list);
    list.Entries[1].Ticked = true;
    SaveSearchList(path, list, record);
    EXPECT_EQ(ReadBytes(folder / "search.lst"),
              "\xEF\xBB\xBF"
              "a\r\nb\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir),
                            std::filesystem::directory_iterator()),
              1);
}

// The test program itself, run from a copy in such a folder: its directory, as the program finds
// it, leads to that folder and to the list beside it.
TEST_F(PosixPathFiles, ProgramDirectoryKeepsTheSystemsBytes) {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    const std::string exe(self, static_cast<size_t>(length));
    if (getenv("TAMSURIN_COPY_IN_FOREIGN_FOLDER")) {
        // Inside the copy: the program's directory must be where it runs.
        const std::u16string directory = Platform::ProgramDirectory();
        EXPECT_EQ(Posix::NativePath(directory), exe.substr(0, exe.rfind('/') + 1));
        EXPECT_TRUE(Platform::ListFilePresent(SystemListPlaces().ProgramFolder + u"search.lst"));
        return;
    }
    const std::filesystem::path folder = Dir / Cp932Folder;
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(exe, folder / "tamsurin_tests");
    WriteBytes(folder / "search.lst", "a\r\n");
    const std::string command =
        "TAMSURIN_COPY_IN_FOREIGN_FOLDER=1 LC_ALL=C.UTF-8 '" +
        (folder / "tamsurin_tests").native() +
        "' --gtest_filter=PosixPathFiles.ProgramDirectoryKeepsTheSystemsBytes >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
