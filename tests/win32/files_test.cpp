// The Win32 file layer on real files under the system (Wine in CI): presence, sharing, attributes,
// the replacement of the list file, and paths past MAX_PATH.

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os/win32/places.h"
#include "os_support.h"
#include "ports/files.h"
#include "ports/failure.h"
#include "ports/inplacewrite.h"
#include "searchlist/listwindow.h"
#include "searchlist/searchlist.h"
#include "testsupport.h"

using Platform::FileError;

namespace {

// The kind and text of the FileError that `call` throws, or a failure when it throws none.
template <typename Call>
FileError Thrown(Call call) {
    try {
        call();
    } catch (const FileError& error) {
        return error;
    }
    ADD_FAILURE() << "no FileError";
    return FileError{FileError::Kind::Open, u"(none)"};
}

// A list, then a shorter one, written over the file at `list` in place: each ends where its bytes
// end.
void ExpectTwoListsWritten(const std::wstring& list) {
    for (const std::string& bytes :
         {std::string("\xEF\xBB\xBFx\r\n#y\r\nz\r\n"), std::string("\xEF\xBB\xBF#x\r\n")}) {
        Platform::ReplaceWholeFile(U16(list), bytes);
        EXPECT_EQ(ReadWide(list), bytes);
    }
}

class Win32Files : public TempDirTest {
  protected:
    std::wstring Path(const std::wstring& name) const { return Dir.wstring() + L"\\" + name; }
    std::wstring List() const { return Path(L"search.lst"); }

    // A handle of this test on `path`, as another program would hold the file.
    static Win32::UniqueHandle Hold(const std::wstring& path, DWORD access, DWORD share) {
        Win32::UniqueHandle held(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_TRUE(held.Valid()) << "cannot hold the file: " << GetLastError();
        return held;
    }

    // Makes a symbolic link, or says why the system cannot.
    static bool Link(const std::wstring& link, const std::wstring& target, bool directory,
                     std::string& why) {
        DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
        if (directory) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
        if (CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) &&
            (GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) &&
            GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES)
            return true;
        why = "this system makes no symbolic links (CreateSymbolicLinkW: error " +
              std::to_string(GetLastError()) + ")";
        return false;
    }
};

TEST_F(Win32Files, SystemTextIsTheSystemsOwnWithoutTheClosingFullStop) {
    const std::u16string text = Win32::ErrorText(ERROR_ACCESS_DENIED);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), u'.');
    EXPECT_NE(text.back(), u' ');
    EXPECT_NE(text.back(), u'\n');
    wchar_t raw[512] = {};
    ASSERT_GT(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             ERROR_ACCESS_DENIED, 0, raw, 512, nullptr),
              0u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(raw)).rfind(text, 0), 0u)
        << "the text is the start of the system's own";
}

TEST_F(Win32Files, PresenceOfPlainEntries) {
    WriteBytes(Path(L"file.lst"), "a\r\n");
    WriteBytes(Path(L"empty.lst"), "");
    WriteBytes(Path(L"readonly.lst"), "a\r\n");
    ASSERT_TRUE(SetFileAttributesW(Path(L"readonly.lst").c_str(), FILE_ATTRIBUTE_READONLY));
    WriteBytes(Path(L"hidden.lst"), "a\r\n");
    ASSERT_TRUE(SetFileAttributesW(Path(L"hidden.lst").c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(CreateDirectoryW(Path(L"directory.lst").c_str(), nullptr));

    const struct {
        std::wstring Name;
        bool Present;
    } cases[] = {
        {L"file.lst", true},
        {L"empty.lst", true},
        {L"readonly.lst", true},
        {L"hidden.lst", true},
        {L"directory.lst", false},
        {L"missing.lst", false},
        {L"missing-directory\\search.lst", false},
        {L"file.lst\\search.lst", false},  // a file on the way
        {L"in<valid>.lst", false},
        {L"", false},  // the directory itself, with its trailing separator
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::ListFilePresent(U16(Path(c.Name))), c.Present)
            << std::filesystem::path(c.Name).string();
    SetFileAttributesW(Path(L"readonly.lst").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Win32Files, FileHeldExclusivelyIsPresentButCannotBeReadOrReplaced) {
    const std::string before = "https://example.com/?q=\r\n#https://example.org/?q=\r\n";
    WriteBytes(List(), before);
    {
        const Win32::UniqueHandle held = Hold(List(), GENERIC_READ | GENERIC_WRITE, 0);
        EXPECT_TRUE(Platform::ListFilePresent(U16(List())));

        const FileError read = Thrown([&] { Platform::ReadWholeFile(U16(List())); });
        EXPECT_EQ(read.What, FileError::Kind::Open);
        EXPECT_EQ(read.SystemText, SystemText(ERROR_SHARING_VIOLATION));

        const FileError write = Thrown([&] { Platform::ReplaceWholeFile(U16(List()), "x\r\n"); });
        EXPECT_EQ(write.What, FileError::Kind::Create);
        EXPECT_EQ(write.SystemText, SystemText(ERROR_SHARING_VIOLATION));

        // The user's messages, as the window shows them.
        Window window;
        EXPECT_EQ(FailureOf([&] { window.Open(U16(List())); }),
                  u"ファイル " + U16(List()) + u" は開けません。 " +
                      SystemText(ERROR_SHARING_VIOLATION) + u" ");
        EXPECT_TRUE(window.List.LoadFailed);
        // Its close, and that of a window that found no list at its start, leave the file.
        EXPECT_EQ(FailureOf([&] { window.Close(U16(List())); }), u"(no failure)");
        EXPECT_EQ(FailureOf([&] { Window().Close(U16(List())); }), u"(no failure)");
    }
    EXPECT_EQ(ReadWide(List()), before);
    EXPECT_EQ(Listing(Dir.wstring()), std::vector<std::wstring>{L"search.lst"});
}

TEST_F(Win32Files, ListHeldAtTheCloseIsNeverWrittenOver) {
    WriteBytes(List(), "a\r\nb\r\n");
    SearchList list;
    ListFileRecord record;
    LoadSearchList(U16(List()), list, record);
    ApplyMarkers(list);
    record.Ticks = {true, true};
    {
        const Win32::UniqueHandle held = Hold(List(), GENERIC_READ | GENERIC_WRITE, 0);
        SaveSearchList(U16(List()), list, record);  // nothing to carry: no failure
        list.Entries[0].Ticked = false;
        try {
            SaveSearchList(U16(List()), list, record);
            ADD_FAILURE() << "the close went ahead";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.Message, u"ファイル " + U16(List()) + u" は開けません。 " +
                                           SystemText(ERROR_SHARING_VIOLATION) + u" ");
        }
    }
    EXPECT_EQ(ReadWide(List()), "a\r\nb\r\n");
    // Once the other program lets go, the same close goes through.
    SaveSearchList(U16(List()), list, record);
    EXPECT_EQ(ReadWide(List()), "#a\r\nb\r\n");
}

TEST_F(Win32Files, ReadSharingFollowsTheOtherProgramsAccess) {
    WriteBytes(List(), "a\r\n");
    {
        // Another reader that lets others read: reading works, replacing does not.
        const Win32::UniqueHandle reader = Hold(List(), GENERIC_READ, FILE_SHARE_READ);
        EXPECT_EQ(Platform::ReadWholeFile(U16(List())), "a\r\n");
        const FileError write = Thrown([&] { Platform::ReplaceWholeFile(U16(List()), "b\r\n"); });
        EXPECT_EQ(write.What, FileError::Kind::Create);
    }
    {
        // Another program writing it, sharing everything: our read allows no writer.
        const Win32::UniqueHandle writer =
            Hold(List(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        const FileError read = Thrown([&] { Platform::ReadWholeFile(U16(List())); });
        EXPECT_EQ(read.What, FileError::Kind::Open);
        EXPECT_EQ(read.SystemText, SystemText(ERROR_SHARING_VIOLATION));
    }
    EXPECT_EQ(ReadWide(List()), "a\r\n");
}

TEST_F(Win32Files, ReadOnlyFileIsReadButNeverReplaced) {
    WriteBytes(List(), "#a\r\nb\r\n");
    ASSERT_TRUE(SetFileAttributesW(List().c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Platform::ReadWholeFile(U16(List())), "#a\r\nb\r\n");
    const FileError write = Thrown([&] { Platform::ReplaceWholeFile(U16(List()), "a\r\n"); });
    EXPECT_EQ(write.What, FileError::Kind::Create);
    EXPECT_EQ(write.SystemText, SystemText(ERROR_ACCESS_DENIED));
    EXPECT_EQ(GetFileAttributesW(List().c_str()) & FILE_ATTRIBUTE_READONLY,
              DWORD{FILE_ATTRIBUTE_READONLY});
    EXPECT_EQ(ReadWide(List()), "#a\r\nb\r\n");
    EXPECT_EQ(Listing(Dir.wstring()).size(), 1u);
    SetFileAttributesW(List().c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Win32Files, DirectoryNamedLikeTheListCannotBeReadOrWritten) {
    ASSERT_TRUE(CreateDirectoryW(List().c_str(), nullptr));
    EXPECT_EQ(Thrown([&] { Platform::ReadWholeFile(U16(List())); }).What, FileError::Kind::Open);
    const FileError write = Thrown([&] { Platform::ReplaceWholeFile(U16(List()), "a\r\n"); });
    EXPECT_EQ(write.What, FileError::Kind::Create);
    EXPECT_EQ(write.SystemText, SystemText(ERROR_ACCESS_DENIED));
    EXPECT_EQ(GetFileAttributesW(List().c_str()) & FILE_ATTRIBUTE_DIRECTORY,
              DWORD{FILE_ATTRIBUTE_DIRECTORY});
    EXPECT_EQ(Listing(Dir.wstring()), std::vector<std::wstring>{L"search.lst"});
}

TEST_F(Win32Files, MissingFileOrDirectory) {
    const FileError read = Thrown([&] { Platform::ReadWholeFile(U16(List())); });
    EXPECT_EQ(read.What, FileError::Kind::Open);
    EXPECT_EQ(read.SystemText, SystemText(ERROR_FILE_NOT_FOUND));

    const std::wstring nowhere = Path(L"missing\\search.lst");
    const FileError write = Thrown([&] { Platform::ReplaceWholeFile(U16(nowhere), "a\r\n"); });
    EXPECT_EQ(write.What, FileError::Kind::Create);
    EXPECT_EQ(write.SystemText, SystemText(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(Listing(Dir.wstring()).empty());

    Platform::ReplaceWholeFile(U16(List()), "");  // a new, empty list
    EXPECT_EQ(ReadWide(List()), "");
    EXPECT_TRUE(Platform::ListFilePresent(U16(List())));
}

TEST_F(Win32Files, ReplacementIsExactKeepsAttributesAndLeavesNothingBehind) {
    std::string big(3 * 1024 * 1024 + 7, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 12));
    const std::string small = std::string("\xEF\xBB\xBF", 3) + "a\r\n#b\r\n\x00\x1A\r\n";

    WriteBytes(List(), "old\r\n");
    ASSERT_TRUE(SetFileAttributesW(List().c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    for (const std::string& bytes : {big, small, std::string()}) {
        Platform::ReplaceWholeFile(U16(List()), bytes);
        EXPECT_EQ(Platform::ReadWholeFile(U16(List())), bytes);
        EXPECT_EQ(
            GetFileAttributesW(List().c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY),
            DWORD{FILE_ATTRIBUTE_HIDDEN});
        EXPECT_EQ(Listing(Dir.wstring()), std::vector<std::wstring>{L"search.lst"});
    }
}

// The temporary file is flushed to the disk (FlushFileBuffers) before it takes the list's place:
// a crash of the system soon after the save must not leave an empty list.
TEST_F(Win32Files, TemporaryFileIsFlushedBeforeItReplacesTheList) {
    for (const bool exists : {true, false}) {
        if (exists) WriteBytes(List(), "a\r\n");
        std::vector<Platform::SaveEvent> events;
        Platform::SetSaveObserver([&](Platform::SaveEvent event) { events.push_back(event); });
        Platform::ReplaceWholeFile(U16(List()), exists ? "#a\r\n" : "b\r\n");
        Platform::SetSaveObserver(nullptr);
        EXPECT_EQ(events, (std::vector<Platform::SaveEvent>{Platform::SaveEvent::TemporaryFlushed,
                                                            Platform::SaveEvent::TemporaryMoved}))
            << (exists ? "replacing a list" : "a new list");
        EXPECT_EQ(ReadWide(List()), exists ? "#a\r\n" : "b\r\n");
        DeleteFileW(List().c_str());
    }
}

// A list with other hard links is written in place: every name shows the new list.
TEST_F(Win32Files, HardLinkedListIsWrittenInPlace) {
    WriteBytes(List(), "old\r\n");
    ASSERT_TRUE(CreateHardLinkW(Path(L"other.lst").c_str(), List().c_str(), nullptr))
        << GetLastError();
    Platform::ReplaceWholeFile(U16(List()), "new\r\n");
    EXPECT_EQ(ReadWide(List()), "new\r\n");
    EXPECT_EQ(ReadWide(Path(L"other.lst")), "new\r\n");
}

// A temporary file that a save ended half-way left behind goes at the next save; files of the
// user's that only look like one stay, whatever their names.
TEST_F(Win32Files, OnlyOurOwnLeftoverGoesAtTheNextSave) {
    WriteBytes(List(), "a\r\n");
    const std::vector<std::wstring> users = {L"~search.lst.123456789.tmp", L"~search.lst.keep.tmp",
                                             L"~search.lst.2024.tmp", L".search.lst.backup"};
    for (const std::wstring& name : users) WriteBytes(Path(name), "the user's own");
    // A leftover of ours, named as a save names its temporary file.
    WriteBytes(Path(L"~search.lst.tamsurin-save.123456789.tmp"), "half a list");
    Platform::ReplaceWholeFile(U16(List()), "c\r\n");
    std::vector<std::wstring> names = Listing(Dir.wstring());
    std::sort(names.begin(), names.end());
    std::vector<std::wstring> expected = users;
    expected.push_back(L"search.lst");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    for (const std::wstring& name : users) EXPECT_EQ(ReadWide(Path(name)), "the user's own");
    EXPECT_EQ(ReadWide(List()), "c\r\n");
}

TEST_F(Win32Files, PathsPastMaxPath) {
    const std::wstring deep =
        MakeDeepDirectory(Dir.wstring(), 300, L"サーチエンジン-long-directory-name");
    const std::wstring list = deep + L"\\search.lst";
    ASSERT_GT(list.size(), size_t{MAX_PATH});

    EXPECT_FALSE(Platform::ListFilePresent(U16(list)));
    Platform::ReplaceWholeFile(U16(list), "https://example.com/?q=\r\n");
    EXPECT_TRUE(Platform::ListFilePresent(U16(list)));
    EXPECT_EQ(Platform::ReadWholeFile(U16(list)), "https://example.com/?q=\r\n");
    Platform::ReplaceWholeFile(U16(list), "#https://example.com/?q=\r\n");
    EXPECT_EQ(ReadWide(list), "#https://example.com/?q=\r\n");
    EXPECT_EQ(Listing(deep), std::vector<std::wstring>{L"search.lst"});

    const std::wstring directory = deep + L"\\directory.lst";
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + directory).c_str(), nullptr));
    EXPECT_FALSE(Platform::ListFilePresent(U16(directory)));
    EXPECT_EQ(Thrown([&] { Platform::ReplaceWholeFile(U16(directory), "a"); }).What,
              FileError::Kind::Create);
    RemoveTree(Dir.wstring() + L"\\" + L"サーチエンジン-long-directory-name");
}

// Wine takes long paths in their plain form, Windows (without a long-path manifest) does not: the
// layer hands the system the \\?\ form, which must be the normalised full path.
TEST(Win32ExtendedPath, LongPathsGetTheExtendedForm) {
    const std::wstring part(60, L'd');
    const std::wstring longTail =
        part + L"\\" + part + L"\\" + part + L"\\" + part + L"\\search.lst";
    const struct {
        std::wstring In;
        std::wstring Out;
    } cases[] = {
        {L"C:\\short\\search.lst", L"C:\\short\\search.lst"},
        {L"C:\\" + longTail, L"\\\\?\\C:\\" + longTail},
        {L"C:/x/../" + part + L"/./" + part + L"/" + part + L"/" + part + L"/search.lst",
         L"\\\\?\\C:\\" + longTail},
        {L"\\\\server\\share\\" + longTail, L"\\\\?\\UNC\\server\\share\\" + longTail},
        {L"\\\\?\\C:\\" + longTail, L"\\\\?\\C:\\" + longTail},
    };
    for (const auto& c : cases)
        EXPECT_EQ(U16(Win32::ExtendedPath(c.In)), U16(c.Out)) << c.In.size();
}

TEST_F(Win32Files, SymbolicLinks) {
    WriteBytes(Path(L"target.lst"), "a\r\n");
    ASSERT_TRUE(CreateDirectoryW(Path(L"folder").c_str(), nullptr));
    std::string why;
    if (!Link(List(), Path(L"target.lst"), false, why)) GTEST_SKIP() << why;
    ASSERT_TRUE(Link(Path(L"to-folder.lst"), Path(L"folder"), true, why)) << why;
    ASSERT_TRUE(Link(Path(L"dangling.lst"), Path(L"nothing.lst"), false, why)) << why;
    ASSERT_TRUE(Link(Path(L"file-link-to-folder.lst"), Path(L"folder"), false, why)) << why;

    EXPECT_TRUE(Platform::ListFilePresent(U16(List())));
    EXPECT_FALSE(Platform::ListFilePresent(U16(Path(L"to-folder.lst"))));
    EXPECT_FALSE(Platform::ListFilePresent(U16(Path(L"file-link-to-folder.lst"))));
    EXPECT_FALSE(Platform::ListFilePresent(U16(Path(L"dangling.lst"))));
    {
        const Win32::UniqueHandle held = Hold(Path(L"target.lst"), GENERIC_READ, 0);
        EXPECT_TRUE(Platform::ListFilePresent(U16(List())))
            << "a sharing violation counts as present";
    }

    // Writing through the link replaces the file it leads to; the link stays a link.
    Platform::ReplaceWholeFile(U16(List()), "#a\r\n");
    EXPECT_EQ(ReadWide(Path(L"target.lst")), "#a\r\n");
    EXPECT_NE(GetFileAttributesW(List().c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_EQ(Platform::ReadWholeFile(U16(List())), "#a\r\n");
}

// Unix symbolic links that links.sh makes before it starts this program: Wine shows a link to a
// directory as a reparse point and a link to a file as the file itself.
class Win32UnixLinks : public testing::Test {
  protected:
    void SetUp() override {
        Dir = ScriptSetting(L"TAMSURIN_LINKS");
        if (Dir.empty()) GTEST_SKIP() << "runs under links.sh, which makes the links";
    }
    std::u16string Path(const std::wstring& name) const { return U16(Dir + L"\\" + name); }
    std::wstring Dir;
};

TEST_F(Win32UnixLinks, PresenceFollowsTheLink) {
    EXPECT_TRUE(Platform::ListFilePresent(Path(L"search.lst")));
    EXPECT_TRUE(Platform::ListFilePresent(Path(L"chain.lst")));
    EXPECT_TRUE(Platform::ListFilePresent(Path(L"relative.lst")));
    EXPECT_FALSE(Platform::ListFilePresent(Path(L"to-folder.lst")));
    EXPECT_FALSE(Platform::ListFilePresent(Path(L"dangling.lst")));
    EXPECT_EQ(Platform::ReadWholeFile(Path(L"chain.lst")), "https://example.com/?q=\r\n");
}

TEST_F(Win32UnixLinks, HeldTargetCountsAsPresentAndIsNotReplaced) {
    const Win32::UniqueHandle held(CreateFileW((Dir + L"\\target.lst").c_str(), GENERIC_READ, 0,
                                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                               nullptr));
    ASSERT_TRUE(held.Valid());
    EXPECT_TRUE(Platform::ListFilePresent(Path(L"search.lst")));
    EXPECT_THROW(Platform::ReplaceWholeFile(Path(L"search.lst"), "x\r\n"), FileError);
}

TEST_F(Win32UnixLinks, WritingThroughALinkReplacesTheFileItLeadsTo) {
    Platform::ReplaceWholeFile(Path(L"search.lst"), "#https://example.com/?q=\r\n");
    EXPECT_EQ(ReadWide(Dir + L"\\target.lst"), "#https://example.com/?q=\r\n");
    Platform::ReplaceWholeFile(Path(L"chain.lst"), "https://example.org/?q=\r\n");
    EXPECT_EQ(ReadWide(Dir + L"\\target.lst"), "https://example.org/?q=\r\n");
    Platform::ReplaceWholeFile(Path(L"relative.lst"), "#a\r\n");
    EXPECT_EQ(ReadWide(Dir + L"\\sub\\inner.lst"), "#a\r\n");
    EXPECT_EQ(Listing(Dir + L"\\sub"), std::vector<std::wstring>{L"inner.lst"});

    const FileError folder =
        Thrown([&] { Platform::ReplaceWholeFile(Path(L"to-folder.lst"), "a"); });
    EXPECT_EQ(folder.What, FileError::Kind::Create);
}

// A link to the system's folder for programs, or to a folder in it, leads into that folder: an
// elevated run without UAC must not take it for a folder of its own.
TEST_F(Win32UnixLinks, TheSystemsProgramFoldersAreKnownThroughALink) {
    const ProgramFoldersAt programs(Dir + L"\\programs");
    EXPECT_TRUE(Win32::InSystemsProgramFolders(Dir + L"\\programs\\app"));
    EXPECT_TRUE(Win32::InSystemsProgramFolders(Dir + L"\\to-programs"));
    EXPECT_TRUE(Win32::InSystemsProgramFolders(Dir + L"\\to-programs\\app"));
    EXPECT_TRUE(Win32::InSystemsProgramFolders(Dir + L"\\to-app"));
    EXPECT_FALSE(Win32::InSystemsProgramFolders(Dir + L"\\folder"));
    EXPECT_FALSE(Win32::InSystemsProgramFolders(Dir + L"\\to-folder.lst"));
}

// A folder that lets this user create no files, holding a list that the user may write: a 0555
// folder with a 0666 list, seen through Wine by an unprivileged user. readonly_folder.sh makes it
// and runs these; with TAMSURIN_FILE_SIZE_LIMIT it runs them under that file size limit.
class Win32ReadOnlyFolder : public testing::Test {
  protected:
    void SetUp() override {
        Dir = ScriptSetting(L"TAMSURIN_READONLY_FOLDER");
        if (Dir.empty()) GTEST_SKIP() << "runs under readonly_folder.sh, which makes the folder";
        const std::wstring limit = ScriptSetting(L"TAMSURIN_FILE_SIZE_LIMIT");
        if (!limit.empty()) BytesAllowed = std::stoul(limit);
        // The folder itself refuses a new file, or the test shows nothing.
        const std::wstring probe = Dir + L"\\probe.tmp";
        const Win32::UniqueHandle created(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr,
                                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_FALSE(created.Valid()) << "the folder lets this user create files";
        ASSERT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
    }
    std::wstring List() const { return Dir + L"\\search.lst"; }
    std::wstring Dir;
    size_t BytesAllowed = 0;
};

TEST_F(Win32ReadOnlyFolder, ListIsWrittenInPlace) {
    if (BytesAllowed) GTEST_SKIP() << "runs without a file size limit";
    ExpectTwoListsWritten(List());
    EXPECT_EQ(Listing(Dir), std::vector<std::wstring>{L"search.lst"});
}

TEST_F(Win32ReadOnlyFolder, InPlaceWriteFailingPartWayPutsTheOldBytesBack) {
    if (!BytesAllowed) GTEST_SKIP() << "runs only under the file size limit that the script sets";
    const std::string before = ReadWide(List());
    ASSERT_FALSE(before.empty());
    ASSERT_LT(before.size(), BytesAllowed);
    const FileError error = Thrown(
        [&] { Platform::ReplaceWholeFile(U16(List()), std::string(BytesAllowed * 4, 'x')); });
    EXPECT_EQ(error.What, FileError::Kind::Write);
    EXPECT_EQ(ReadWide(List()), before);
    EXPECT_EQ(Listing(Dir), std::vector<std::wstring>{L"search.lst"});
}

// A folder where this user may create files but not replace another user's list, which this user
// may write: a sticky (1777) folder with root's 0666 list, seen through Wine by "nobody", as
// readonly_folder.sh makes it. The list is written in place, and no temporary file stays.
TEST(Win32StickyFolder, ListThatMayNotBeReplacedIsWrittenInPlace) {
    const std::wstring dir = ScriptSetting(L"TAMSURIN_STICKY_FOLDER");
    if (dir.empty()) GTEST_SKIP() << "runs under readonly_folder.sh, which makes the folder";
    ExpectTwoListsWritten(dir + L"\\search.lst");
    // Wine's ReplaceFileW makes a placeholder with GetTempFileNameW (named "rf", four hex digits,
    // ".tmp") to move the old file to, and leaves it when that move is refused; Windows' does not.
    // Not this program's file.
    std::vector<std::wstring> names = Listing(dir);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::wstring& name) {
                                   return name.size() == 10 && name.rfind(L"rf", 0) == 0 &&
                                          name.compare(6, 4, L".tmp") == 0;
                               }),
                names.end());
    EXPECT_EQ(names, std::vector<std::wstring>{L"search.lst"});
}

// An in-place write killed at each of its moments, in a real child process: this program started
// again on the one test below, which writes the list and ends itself (TerminateProcess) when its
// write reaches the moment it is told.
const std::string KillOld = "\xEF\xBB\xBF#https://a.example/?q=\r\nhttps://b.example/?q=\r\n";
const std::string KillNew = "\xEF\xBB\xBFhttps://a.example/?q=\r\nhttps://b.example/?q=\r\n";
constexpr UINT KilledCode = 137;

// The child: writes the list named in TAMSURIN_KILL_LIST, the shorter list when TAMSURIN_KILL_NEW
// is 1 (the longer otherwise), and ends at the moment numbered TAMSURIN_KILL_AT.
TEST(Win32InPlaceKill, Child) {
    const std::wstring list = ScriptSetting(L"TAMSURIN_KILL_LIST");
    if (list.empty()) GTEST_SKIP() << "started by Win32Files.KillAtAnyMomentOfAnInPlaceWrite...";
    const size_t stop = std::stoul(ScriptSetting(L"TAMSURIN_KILL_AT"));
    size_t reached = 0;
    InPlaceWrite::SetStepHook([&](InPlaceWrite::Step) {
        if (reached++ == stop) TerminateProcess(GetCurrentProcess(), KilledCode);
    });
    Platform::ReplaceWholeFile(U16(list),
                               ScriptSetting(L"TAMSURIN_KILL_NEW") == L"1" ? KillNew : KillOld);
    InPlaceWrite::SetStepHook(nullptr);
}

// Runs the child on `list`, to be ended at moment `stop`; its exit code.
DWORD RunKilledAt(const std::wstring& list, bool shorter, size_t stop) {
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    SetEnvironmentVariableW(L"TAMSURIN_KILL_LIST", list.c_str());
    SetEnvironmentVariableW(L"TAMSURIN_KILL_NEW", shorter ? L"1" : L"0");
    SetEnvironmentVariableW(L"TAMSURIN_KILL_AT", std::to_wstring(stop).c_str());
    std::wstring command =
        L"\"" + std::wstring(program) + L"\" --gtest_filter=Win32InPlaceKill.Child";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const Win32::UniqueHandle nul(
        CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = start.hStdError = nul.Get();
    PROCESS_INFORMATION process{};
    DWORD code = 0xFFFFFFFF;
    if (CreateProcessW(program, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                       &process)) {
        WaitForSingleObject(process.hProcess, 120000);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    for (const wchar_t* name : {L"TAMSURIN_KILL_LIST", L"TAMSURIN_KILL_NEW", L"TAMSURIN_KILL_AT"})
        SetEnvironmentVariableW(name, nullptr);
    return code;
}

// A list with a second name (written in place), its writer killed at each moment of the write:
// until the block's footer is in, the file reads as the old list, from then on as the new one,
// never the new bytes with the old tail after them. The next start shows that list and puts the
// file in order: both names hold just that list, and nothing else is left in the folder.
TEST_F(Win32Files, KillAtAnyMomentOfAnInPlaceWriteLeavesOneListThatTheNextStartPutsInOrder) {
    for (const bool shorter : {true, false}) {
        SCOPED_TRACE(shorter ? "shorter" : "longer");
        const std::string& old = shorter ? KillOld : KillNew;
        const std::string& written = shorter ? KillNew : KillOld;
        RemoveTree(Dir.wstring());
        ASSERT_TRUE(CreateDirectoryW(Dir.wstring().c_str(), nullptr));
        WriteBytes(List(), old);
        ASSERT_TRUE(CreateHardLinkW(Path(L"other.lst").c_str(), List().c_str(), nullptr))
            << GetLastError();
        // The moments, as a write that runs through them reaches them.
        std::vector<InPlaceWrite::Step> steps;
        InPlaceWrite::SetStepHook([&](InPlaceWrite::Step step) { steps.push_back(step); });
        Platform::ReplaceWholeFile(U16(List()), written);
        InPlaceWrite::SetStepHook(nullptr);
        Platform::ReplaceWholeFile(U16(List()), old);
        ASSERT_GE(steps.size(), 10u);
        const size_t footer = static_cast<size_t>(
            std::find(steps.begin(), steps.end(), InPlaceWrite::Step::FooterWritten) -
            steps.begin());
        ASSERT_LT(footer, steps.size());
        for (size_t stop = 0; stop < steps.size(); ++stop) {
            SCOPED_TRACE(std::string("killed at ") + InPlaceWrite::StepName(steps[stop]));
            ASSERT_EQ(ReadWide(List()), old);
            ASSERT_EQ(RunKilledAt(List(), shorter, stop), DWORD{KilledCode});
            const std::string& expected = stop >= footer ? written : old;
            EXPECT_EQ(Platform::ReadWholeFile(U16(List())), expected);
            Window window;  // the next start
            window.Open(U16(List()));
            EXPECT_EQ(window.Record.Bytes, expected);
            EXPECT_EQ(window.List.Entries.size(), 2u);
            EXPECT_EQ(ReadWide(List()), expected);
            EXPECT_EQ(ReadWide(Path(L"other.lst")), expected);
            std::vector<std::wstring> names = Listing(Dir.wstring());
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, (std::vector<std::wstring>{L"other.lst", L"search.lst"}));
            Platform::ReplaceWholeFile(U16(List()), old);
        }
    }
}

// Run by the test script with a file size limit (ulimit -f) that the bytes exceed, as a full disk
// would stop them: the write fails, the list keeps its bytes and no temporary file stays behind.
TEST_F(Win32Files, WriteFailureLeavesTheListAsItWas) {
    const std::wstring limit = ScriptSetting(L"TAMSURIN_FILE_SIZE_LIMIT");
    if (limit.empty())
        GTEST_SKIP() << "runs only under the file size limit that the test script sets";
    const size_t bytesAllowed = std::stoul(limit);
    const std::string before = "https://example.com/?q=\r\n";
    WriteBytes(List(), before);
    const std::string bytes(bytesAllowed * 4, 'x');

    const FileError error = Thrown([&] { Platform::ReplaceWholeFile(U16(List()), bytes); });
    EXPECT_EQ(error.What, FileError::Kind::Write);
    EXPECT_FALSE(error.SystemText.empty());
    EXPECT_EQ(ReadWide(List()), before);
    EXPECT_EQ(Listing(Dir.wstring()), std::vector<std::wstring>{L"search.lst"});

    // The close of a list that grows past the limit: every service unticked.
    const std::string list = ListGrowingPast(bytesAllowed, 1000);
    WriteBytes(List(), list);
    Window window;
    window.Open(U16(List()));
    window.UntickAll();
    const std::u16string failure = FailureOf([&] { window.Close(U16(List())); });
    const std::u16string written = u"ストリームへの書き込みエラー\nファイル \"" + U16(List()) +
                                   u"\" に書き込めません。";  // and the reason
    EXPECT_EQ(failure.substr(0, written.size()), written);
    EXPECT_GT(failure.size(), written.size());
    EXPECT_TRUE(ReadWide(List()) == list);
    EXPECT_EQ(Listing(Dir.wstring()), std::vector<std::wstring>{L"search.lst"});
}

}  // namespace
