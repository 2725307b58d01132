// The five operations on real files, on any platform.

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>

#include "ports/codepage.h"
#include "ports/files.h"
#include "ports/failure.h"
#include "ports/programpath.h"
#include "searchlist/listwindow.h"
#include "searchlist/listlocation.h"
#include "searchlist/searchlist.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;

class ListFile : public TempDirTest {};

TEST_F(ListFile, PathIsBesideTheProgram) {
    const std::u16string path = SystemListPlaces().ProgramFolder + u"search.lst";
    const std::u16string directory = Platform::ProgramDirectory();
    EXPECT_EQ(path, directory + u"search.lst");
    const char16_t separator = directory.back();
    EXPECT_TRUE(separator == u'/' || separator == u'\\');
    EXPECT_TRUE(fs::is_directory(fs::path(directory)));
    // Not the working directory's.
    const fs::path before = fs::current_path();
    fs::current_path(Dir);
    EXPECT_EQ(SystemListPlaces().ProgramFolder + u"search.lst", path);
    fs::current_path(before);
}

TEST_F(ListFile, LoadApplySaveKeepsTheFileByteForByte) {
    const std::string bytes = AssetBytes("mixed-utf8.lst");
    WriteBytes(Dir / "search.lst", bytes);
    ASSERT_TRUE(Platform::ListFilePresent(ListPath()));
    SearchList list;
    ListFileRecord record;
    LoadSearchList(ListPath(), list, record);
    EXPECT_EQ(list.Encoding, ListFileEncoding::Utf8);
    ApplyMarkers(list);
    record.Ticks = TicksOf(list);
    SaveSearchList(ListPath(), list, record);
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), bytes);
    // A second close of the same list gives the same bytes.
    SaveSearchList(ListPath(), list, record);
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), bytes);
}

TEST_F(ListFile, Utf16FixturesRoundTrip) {
    for (const char* name : {"utf16le.lst", "utf16be.lst"}) {
        SCOPED_TRACE(name);
        const std::string bytes = AssetBytes(name);
        WriteBytes(Dir / "search.lst", bytes);
        SearchList list;
        ListFileRecord record;
        LoadSearchList(ListPath(), list, record);
        ApplyMarkers(list);
        record.Ticks = TicksOf(list);
        ASSERT_EQ(list.Entries.size(), 3u);
        EXPECT_EQ(list.Entries[1],
                  (SearchEntry{u"https://ja.wikipedia.org/w/index.php?search=", false}));
        SaveSearchList(ListPath(), list, record);
        EXPECT_EQ(ReadBytes(Dir / "search.lst"), bytes);
    }
}

TEST_F(ListFile, MissingFileIsAbsentAndTheCloseWritesAnEmptyList) {
    EXPECT_FALSE(Platform::ListFilePresent(ListPath()));
    EXPECT_FALSE(Platform::ListFilePresent((Dir / "no-such-dir" / "search.lst").u16string()));
    SearchList list;  // as the window has it when no file was read
    ListFileRecord record;
    SaveSearchList(ListPath(), list, record);
    EXPECT_EQ(ReadBytes(Dir / "search.lst"),
              Platform::SystemCodePageIsUtf8() ? "\xEF\xBB\xBF" : "");
    EXPECT_TRUE(Platform::ListFilePresent(ListPath()));
}

TEST_F(ListFile, DirectoryNamedLikeTheListIsAbsentAndCannotBeWritten) {
    fs::create_directory(Dir / "search.lst");
    EXPECT_FALSE(Platform::ListFilePresent(ListPath()));
    SearchList list;  // as the window has it when no file was read, a service added
    list.Entries = {{u"a", true}};
    ListFileRecord record;
    const std::u16string message = FailureOf([&] { SaveSearchList(ListPath(), list, record); });
    const std::u16string prefix = u"ファイル \"" + ListPath() + u"\" を作成できません。";
    EXPECT_EQ(message.substr(0, prefix.size()), prefix);
    EXPECT_GT(message.size(), prefix.size());  // the system's reason follows
    EXPECT_NE(message.back(), u'.');
    EXPECT_NE(message.back(), u' ');
    EXPECT_TRUE(fs::is_directory(Dir / "search.lst"));
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1);
}

TEST_F(ListFile, ReadFailureCarriesTheOpenMessageAndProtectsTheFile) {
    // A path whose directory is missing cannot be opened.
    const std::u16string path = (Dir / "gone" / "search.lst").u16string();
    SearchList list;
    list.Entries = {{u"kept", true}};
    ListFileRecord record;
    const std::u16string message = FailureOf([&] { LoadSearchList(path, list, record); });
    const std::u16string prefix = u"ファイル " + path + u" は開けません。 ";
    ASSERT_EQ(message.substr(0, prefix.size()), prefix);
    EXPECT_EQ(message.back(), u' ');
    EXPECT_NE(message[message.size() - 2], u'.');
    EXPECT_EQ(list.Entries.size(), 1u);  // left as it was
    EXPECT_TRUE(list.LoadFailed);
}

TEST_F(ListFile, DecodingFailureTakesNoLineAndTheCloseLeavesTheFile) {
    const std::string bytes = "\xEF\xBB\xBFhttps://a.test/?q=\r\n\xC0\r\nhttps://b.test/?q=\r\n";
    WriteBytes(Dir / "search.lst", bytes);
    SearchList list;
    ListFileRecord record;
    EXPECT_EQ(FailureOf([&] { LoadSearchList(ListPath(), list, record); }),
              u"Unicode 文字のマッピングがターゲットのマルチバイト コード ページに存在しません");
    EXPECT_TRUE(list.Entries.empty());
    // The close that follows must not replace the user's file with an empty list.
    SaveSearchList(ListPath(), list, record);
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), bytes);
}

TEST_F(ListFile, HandEditMeanwhileTakesOnlyTheWindowsTickChange) {
    WriteBytes(Dir / "search.lst", Mark + "https://a.test/?q=\r\n#https://b.test/?q=\r\n");
    Window window;
    window.Open(ListPath());
    window.List.Entries[0].Ticked = false;
    // An editor saves the file with LF line ends, a service added and another one ticked.
    const std::string edited =
        Mark + "https://a.test/?q=\nhttps://b.test/?q=\nhttps://new.test/?q=";
    WriteBytes(Dir / "search.lst", edited);
    window.Close(ListPath());
    EXPECT_EQ(ReadBytes(Dir / "search.lst"),
              Mark + "#https://a.test/?q=\nhttps://b.test/?q=\nhttps://new.test/?q=");
    // A second close with nothing new to carry leaves the merged file as it is.
    window.Close(ListPath());
    EXPECT_EQ(ReadBytes(Dir / "search.lst"),
              Mark + "#https://a.test/?q=\nhttps://b.test/?q=\nhttps://new.test/?q=");
    // A tick put back after that close is carried too; the editor's lines stay.
    window.List.Entries[0].Ticked = true;
    window.Close(ListPath());
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), edited);
}

TEST_F(ListFile, ChangedFileWithoutTickChangesIsLeftByteForByte) {
    WriteBytes(Dir / "search.lst", "a\r\n#b\r\n");
    Window window;
    window.Open(ListPath());
    window.List.Entries[0].Ticked = false;
    window.List.Entries[0].Ticked = true;  // unticked and ticked again: no change
    const std::string edited = "a\n#b\n\n\xC0 not UTF-8\n";
    WriteBytes(Dir / "search.lst", edited);
    window.Close(ListPath());
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), edited);
}

TEST_F(ListFile, UnchangedFileIsWrittenWholeInTheFixedForm) {
    WriteBytes(Dir / "search.lst", Mark + "a\n#b");
    Window window;
    window.Open(ListPath());
    window.Close(ListPath());
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), Mark + "a\r\n#b\r\n");
}

TEST_F(ListFile, FileDeletedMeanwhileGetsTheWindowsList) {
    WriteBytes(Dir / "search.lst", Mark + "a\r\nb\r\n");
    Window window;
    window.Open(ListPath());
    window.List.Entries[1].Ticked = false;
    fs::remove(Dir / "search.lst");
    window.Close(ListPath());
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), Mark + "a\r\n#b\r\n");
}

TEST_F(ListFile, FileCreatedMeanwhileIsLeftAlone) {
    Window window;
    window.Open(ListPath());  // no file: an empty list
    const std::string created = "https://a.test/?q=\r\n";
    WriteBytes(Dir / "search.lst", created);
    window.Close(ListPath());
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), created);
}

TEST_F(ListFile, TwoWindowsClosedInEitherOrderKeepBothChanges) {
    const std::string start = Mark + "a\r\n#b\r\nc\r\n";
    for (const bool firstClosesFirst : {true, false}) {
        SCOPED_TRACE(firstClosesFirst ? "first window closes first" : "second window closes first");
        WriteBytes(Dir / "search.lst", start);
        Window first, second;
        first.Open(ListPath());
        second.Open(ListPath());
        first.List.Entries[0].Ticked = false;  // unticks a
        second.List.Entries[1].Ticked = true;  // ticks b
        if (firstClosesFirst) {
            first.Close(ListPath());
            second.Close(ListPath());
        } else {
            second.Close(ListPath());
            first.Close(ListPath());
        }
        EXPECT_EQ(ReadBytes(Dir / "search.lst"), Mark + "#a\r\nb\r\nc\r\n");
    }
}

TEST_F(ListFile, FileUndecodableMeanwhileIsNeverWrittenOver) {
    WriteBytes(Dir / "search.lst", Mark + "a\r\n");
    Window window;
    window.Open(ListPath());
    const std::string broken = Mark + "a\r\n\xC0\r\n";
    WriteBytes(Dir / "search.lst", broken);
    // Nothing to carry: the close goes ahead and leaves the file.
    window.Close(ListPath());
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), broken);
    // A change that cannot be carried is reported, as a failed write is; the file stays.
    window.List.Entries[0].Ticked = false;
    EXPECT_EQ(FailureOf([&] { window.Close(ListPath()); }),
              u"Unicode 文字のマッピングがターゲットのマルチバイト コード ページに存在しません");
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), broken);
    // Once the file is mended the change goes in.
    WriteBytes(Dir / "search.lst", Mark + "x\r\na\r\n");
    window.Close(ListPath());
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), Mark + "x\r\n#a\r\n");
}

// A list without a mark in another character set than the system's (a Shift_JIS list as the Windows
// program writes it on a Japanese system, read where the locale is UTF-8), or a file that is not
// text: the code page cannot give its bytes back, so the close never writes it whole. A tick change
// moves only its marker; with none the file stays byte for byte (no mark added either).
TEST_F(ListFile, FileTheCodePageCannotGiveBackOnlyEverHasMarkersMoved) {
#ifndef _WIN32
    // Here the system's code page is the locale's character set: make it UTF-8 for this test.
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    struct Restore {
        std::string Locale;
        ~Restore() { std::setlocale(LC_CTYPE, Locale.c_str()); }
    } restore{before};
#endif
    const auto givenBack = [](const std::string& bytes) {
        return Platform::EncodeSystemCodePage(Platform::DecodeSystemCodePage(bytes)) == bytes;
    };
    // An emoji cut short reads as one replacement character, as long as the three bytes it stands
    // for: only the bytes themselves, not their number, tell that they would not come back.
    const std::string cut = "https://c.test/?q=\xF0\x9F\x97\r\n";
#ifndef _WIN32
    ASSERT_EQ(Platform::DecodeSystemCodePage(cut).size(), cut.size() - 2);
#endif
    if (!givenBack(cut)) {
        WriteBytes(Dir / "search.lst", cut);
        Window window;
        window.Open(ListPath());
        window.List.Entries[0].Ticked = false;
        window.Close(ListPath());
        EXPECT_EQ(ReadBytes(Dir / "search.lst"), "#" + cut);
    }

    const std::string japanese =
        "https://ja.wikipedia.org/wiki/\x93\xC1\x95\xCA:\x8C\x9F\x8D\xF5?search=";
    const std::string bytes = japanese + "\r\n#https://b.test/?q=\x81 x\n";
    if (givenBack(bytes))
        GTEST_SKIP() << "this code page gives these bytes back: the list is written whole";
    WriteBytes(Dir / "search.lst", bytes);
    Window window;
    window.Open(ListPath());
    ASSERT_EQ(window.List.Entries.size(), 2u);
    window.Close(ListPath());
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), bytes);
    window.List.Entries[0].Ticked = false;
    window.List.Entries[1].Ticked = true;
    window.Close(ListPath());
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), "#" + japanese + "\r\nhttps://b.test/?q=\x81 x\n");
    window.List.Entries[0].Ticked = true;
    window.Close(ListPath());
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), japanese + "\r\nhttps://b.test/?q=\x81 x\n");

    // A file that is not text, closed with nothing changed.
    std::string junk;
    for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919 + 13) & 0xFF);
    junk[0] = 'x';
    WriteBytes(Dir / "search.lst", junk);
    Window other;
    other.Open(ListPath());
    other.Close(ListPath());
    EXPECT_TRUE(ReadBytes(Dir / "search.lst") == junk);
}

// A list that may not be written: closed with no tick changed since it was read, nothing is lost,
// so the close goes ahead; with a change the failure stands.
TEST_F(ListFile, FailedWriteWithoutTickChangesLetsTheCloseGo) {
    WriteBytes(Dir / "search.lst", Mark + "a\r\n");
    Window window;
    window.Open(ListPath());
    // A directory in the file's place refuses the write for any user, root included.
    fs::remove(Dir / "search.lst");
    fs::create_directory(Dir / "search.lst");
    EXPECT_EQ(FailureOf([&] { window.Close(ListPath()); }), u"(no failure)");
    window.List.Entries[0].Ticked = false;
    const std::u16string prefix = u"ファイル \"" + ListPath() + u"\" を作成できません。";
    EXPECT_EQ(FailureOf([&] { window.Close(ListPath()); }).substr(0, prefix.size()), prefix);
    // With no file read at start, the failure stands too.
    Window empty;
    EXPECT_EQ(FailureOf([&] { empty.Close(ListPath()); }).substr(0, prefix.size()), prefix);
}

TEST_F(ListFile, LargeListLoadsAndSavesExactly) {
    std::string bytes = "\xEF\xBB\xBF";
    for (int i = 0; i < 200000; ++i)
        bytes += (i % 3 ? "https://example.com/search?q=" : "#https://検索.example.jp/?p=") +
                 std::to_string(i) + "\r\n";
    WriteBytes(Dir / "search.lst", bytes);
    SearchList list;
    ListFileRecord record;
    LoadSearchList(ListPath(), list, record);
    ASSERT_EQ(list.Entries.size(), 200000u);
    ApplyMarkers(list);
    record.Ticks = TicksOf(list);
    SaveSearchList(ListPath(), list, record);
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), bytes);
}

// A list as large as the bound is read and written back exactly; anything larger (a list grown by
// mistake, a sparse file of 100 GB) is no list: reported with the open message and never written.
TEST_F(ListFile, ListUpToTheSizeBoundLoadsAndLargerOnesAreNeverWritten) {
    std::string line = "https://example.com/search?q=";
    line.resize(98, 'x');
    line += "\r\n";
    std::string bytes;
    bytes.reserve(Platform::ListFileSizeLimit);
    while (bytes.size() + line.size() <= Platform::ListFileSizeLimit) bytes += line;
    bytes.resize(Platform::ListFileSizeLimit, 'y');  // exactly the bound, the last line unended
    WriteBytes(Dir / "search.lst", bytes);
    SearchList list;
    ListFileRecord record;
    LoadSearchList(ListPath(), list, record);
    ASSERT_EQ(list.Entries.size(), bytes.size() / line.size() + 1);
    ApplyMarkers(list);
    record.Ticks = TicksOf(list);
    SaveSearchList(ListPath(), list, record);
    const std::string mark = Platform::SystemCodePageIsUtf8() ? "\xEF\xBB\xBF" : "";
    EXPECT_TRUE(ReadBytes(Dir / "search.lst") == mark + bytes + "\r\n");

    const std::u16string prefix = u"ファイル " + ListPath() + u" は開けません。 ";
#ifdef _WIN32
    const std::uintmax_t huge = std::uintmax_t{1}
                                << 30;  // the C runtime's resize stops below 2 GiB
#else
    const std::uintmax_t huge = std::uintmax_t{100} << 30;
#endif
    for (const std::uintmax_t size : {std::uintmax_t{Platform::ListFileSizeLimit} + 1, huge}) {
        SCOPED_TRACE(size);
        WriteBytes(Dir / "search.lst", "a\r\n");
        fs::resize_file(Dir / "search.lst", size);  // sparse: nothing written beyond the first line
        Window window;
        const std::u16string message = FailureOf([&] { window.Open(ListPath()); });
        EXPECT_EQ(message.substr(0, prefix.size()), prefix);
        EXPECT_GT(message.size(), prefix.size() + 1);  // the system's reason
        EXPECT_TRUE(window.List.Entries.empty());
        window.Close(ListPath());  // the close after a failed read leaves the file
        EXPECT_EQ(fs::file_size(Dir / "search.lst"), size);
    }
}

TEST_F(ListFile, JunkWithoutAMarkNeverFails) {
    std::string junk;
    for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919) & 0xFF);
    if (static_cast<unsigned char>(junk[0]) >= 0xEF) junk[0] = 'x';
    WriteBytes(Dir / "search.lst", junk);
    SearchList list;
    ListFileRecord record;
    LoadSearchList(ListPath(), list, record);
    EXPECT_EQ(list.Encoding, ListFileEncoding::SystemCodePage);
    EXPECT_FALSE(list.Entries.empty());
    EXPECT_FALSE(list.LoadFailed);
}

}  // namespace
