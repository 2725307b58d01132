// The user's folder for the list on Windows: the Roaming AppData known folder, which under Wine
// lies in the prefix the test runs in.

#include "ports/places.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ports/utf.h"

namespace {

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

TEST(Win32Places, UsersFolderIsTamsurinInRoamingAppData) {
    const char* appData = std::getenv("APPDATA");
    ASSERT_NE(appData, nullptr);
    std::string expected = appData;
    if (expected.back() != '\\') expected += '\\';
    expected += "Tamsurin\\";
    const std::string folder = Utf::EncodeUtf8(Platform::UserListFolder());
    EXPECT_EQ(Lower(folder), Lower(expected));
    EXPECT_NE(Lower(folder).find("\\appdata\\roaming\\tamsurin\\"), std::string::npos) << folder;
    // Nothing but the answer: the folder is made only when a list goes there.
    EXPECT_TRUE(Platform::SharedListFiles().empty());
}

}  // namespace

#include <windows.h>

#include <filesystem>
#include <iostream>
#include <optional>

#include "os/win32/places.h"
#include "os_support.h"

namespace {

std::optional<bool> NotElevated(const std::wstring&, const std::wstring&) { return std::nullopt; }
std::optional<bool> ElevatedUserMayNot(const std::wstring&, const std::wstring&) { return false; }
std::optional<bool> ElevatedUserMay(const std::wstring&, const std::wstring&) { return true; }

class Win32PlacesSeams : public TempDirTest {
  protected:
    void TearDown() override {
        Win32::ElevatedRunMayKeepList = Win32::UnelevatedUserMayKeepList;
        Win32::LoadLibraryForPlaces = ::LoadLibraryExW;
        TempDirTest::TearDown();
    }
    std::u16string Folder() const { return (Dir / "").u16string(); }
    std::u16string List() const { return (Dir / "search.lst").u16string(); }
    // Every entry of the folder, hidden ones too.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Dir))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

// The start asks whether the program's folder takes new files by making one there: it must go
// again, whatever the answer and however often it is asked, with a list there and without.
TEST_F(Win32PlacesSeams, TheWritabilityProbeLeavesNothingBehind) {
    Win32::ElevatedRunMayKeepList = NotElevated;
    for (int round = 0; round < 3; ++round)
        EXPECT_TRUE(Platform::FolderHoldsUsersList(Folder(), List()));
    EXPECT_EQ(Entries(), std::vector<std::string>{});
    WriteBytes(Dir / "search.lst", "a\r\n");
    EXPECT_TRUE(Platform::FolderHoldsUsersList(Folder(), List()));
    EXPECT_EQ(Entries(), std::vector<std::string>{"search.lst"});
}

// An elevated run: the folder is its own only where the user, unelevated, could keep the list
// there; asked before any probe file is made.
TEST_F(Win32PlacesSeams, AnElevatedRunKeepsTheListBesideItOnlyWhereTheUserCould) {
    const struct {
        const char* Name;
        Win32::ElevatedRunCheck Check;
        bool Holds;
    } rows[] = {
        {"not elevated", NotElevated, true},
        {"elevated, the user may not write the folder (Program Files)", ElevatedUserMayNot, false},
        {"elevated, the user may write the folder (a portable copy)", ElevatedUserMay, true}};
    for (const bool withList : {false, true}) {
        if (withList) WriteBytes(Dir / "search.lst", "a\r\n");
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.Name) + (withList ? ", a list there" : ", no list"));
            Win32::ElevatedRunMayKeepList = row.Check;
            EXPECT_EQ(Platform::FolderHoldsUsersList(Folder(), List()), row.Holds);
        }
    }
}

// What Wine says of this process's elevation, and what the real check makes of it for a folder
// the user may write: the rule must not take the user's own folder away from an unelevated run.
TEST_F(Win32PlacesSeams, TheRealElevationCheckUnderWine) {
    const Win32::TokenElevationState state = Win32::ProcessElevation();
    std::cout << "token: known " << state.Known << ", type " << static_cast<int>(state.Type)
              << " (1 default, 2 full, 3 limited), elevated " << state.Elevated << "\n";
    ASSERT_TRUE(state.Known);
    const std::optional<bool> answer =
        Win32::UnelevatedUserMayKeepList((Dir / "").wstring(), (Dir / "search.lst").wstring());
    if (!state.Elevated) {
        EXPECT_EQ(answer, std::nullopt);
    } else {
        EXPECT_EQ(answer, std::optional<bool>(true)) << "a folder of the user's own";
    }
    EXPECT_TRUE(Platform::FolderHoldsUsersList(Folder(), List()));
    // The test program's own folder, a Unix folder of the user's seen through Z: (as the zip
    // unpacked in a home is under Wine).
    wchar_t self[MAX_PATH];
    std::wstring folder(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
    folder.resize(folder.find_last_of(L'\\') + 1);
    if (state.Elevated) {
        EXPECT_EQ(Win32::UnelevatedUserMayKeepList(folder, folder + L"search.lst"),
                  std::optional<bool>(true))
            << Utf::EncodeUtf8(std::u16string(folder.begin(), folder.end()));
    }
}

// An elevated run without UAC never counts a folder of the system's for programs as its own,
// however the folder is spelled: the check goes by what the folders are. (The links and the
// substituted drive are made by links.sh and drive_root.sh, beside the tests they run.)
TEST_F(Win32PlacesSeams, TheSystemsProgramFoldersAreKnownByIdentityNotSpelling) {
    const std::wstring root = (Dir / "Program Files").wstring();
    for (const char* made : {"Program Files/App", "Program Files Extra/App", "Other"})
        std::filesystem::create_directories(Dir / made);
    const ProgramFoldersAt programs(root);
    wchar_t shortName[MAX_PATH] = {};
    const DWORD shortLength = GetShortPathNameW(root.c_str(), shortName, MAX_PATH);
    ASSERT_GT(shortLength, 0u) << GetLastError();
    ASSERT_LT(shortLength, DWORD{MAX_PATH});
    const std::wstring shortRoot(shortName, shortLength);
    ASSERT_NE(Lower(Utf::EncodeUtf8(U16(shortRoot))), Lower(Utf::EncodeUtf8(U16(root))))
        << "no short name to try";
    std::wstring upper = root;
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    const struct {
        std::wstring Folder;
        bool Inside;
    } rows[] = {
        {root, true},
        {root + L"\\App", true},
        {root + L"\\App\\", true},
        {root + L"/App", true},
        {upper + L"\\App", true},
        {Dir.wstring() + L"\\Other\\..\\Program Files\\App", true},
        {shortRoot + L"\\App", true},
        {shortRoot, true},
        {root + L"\\Not there yet", true},
        {Dir.wstring() + L"\\Program Files Extra\\App", false},
        {Dir.wstring() + L"\\Other", false},
        {Dir.wstring(), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Win32::InSystemsProgramFolders(row.Folder), row.Inside)
            << Utf::EncodeUtf8(U16(row.Folder));
}

// A drive letter that leads to the system's folder for programs (subst, or a drive of Wine's
// prefix): drive_root.sh maps one to a scratch folder.
TEST(Win32DriveRoot, TheSystemsProgramFolderIsKnownThroughASubstitutedDrive) {
    const std::wstring drive = ScriptSetting(L"TAMSURIN_DRIVE");
    const std::wstring folder = ScriptSetting(L"TAMSURIN_DRIVE_FOLDER");
    if (drive.empty() || folder.empty()) GTEST_SKIP() << "run by drive_root.sh";
    const std::wstring app = folder + L"\\App";
    ASSERT_TRUE(CreateDirectoryW(app.c_str(), nullptr)) << GetLastError();
    {
        const ProgramFoldersAt programs(folder);
        EXPECT_TRUE(Win32::InSystemsProgramFolders(drive + L"\\"));
        EXPECT_TRUE(Win32::InSystemsProgramFolders(drive + L"\\App"));
    }
    {
        const ProgramFoldersAt programs(app);
        EXPECT_TRUE(Win32::InSystemsProgramFolders(drive + L"\\App"));
        EXPECT_FALSE(Win32::InSystemsProgramFolders(drive + L"\\"));
    }
    RemoveDirectoryW(app.c_str());
}

HMODULE WINAPI LoaderWithoutKB2533623(LPCWSTR file, HANDLE reserved, DWORD flags) {
    if (flags & (LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                 LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return ::LoadLibraryExW(file, reserved, flags);
}

// Windows 7 without the loader update refuses LOAD_LIBRARY_SEARCH_SYSTEM32: the user's folder is
// found all the same.
TEST_F(Win32PlacesSeams, TheUsersFolderIsFoundWhereTheLoaderRefusesTheSearchFlags) {
    const std::u16string expected = Platform::UserListFolder();
    ASSERT_FALSE(expected.empty());
    Win32::LoadLibraryForPlaces = LoaderWithoutKB2533623;
    EXPECT_EQ(Platform::UserListFolder(), expected);
}

}  // namespace
