// The program's directory from GetModuleFileNameW. The test script also runs a copy of this program
// from a directory deeper than MAX_PATH (programpath_deep.sh), telling it what to expect.

#include <windows.h>

#include <string>

#include "os_support.h"
#include "ports/programpath.h"
#include "searchlist/listlocation.h"
#include "searchlist/searchlist.h"
#include "testsupport.h"

namespace {

TEST(ProgramPath, DirectoryHoldsThisProgram) {
    const std::u16string directory = Platform::ProgramDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.back(), u'\\');
    EXPECT_EQ(SystemListPlaces().ProgramFolder + u"search.lst", directory + u"search.lst");

    wchar_t expected[32768] = {};
    if (GetEnvironmentVariableW(L"TAMSURIN_EXPECTED_DIRECTORY", expected, 32768)) {
        // A copy deep in the tree, started from another working directory.
        EXPECT_EQ(directory, U16(expected));
        EXPECT_GT(directory.size(), size_t{MAX_PATH});
    }
    const std::wstring self = L"\\\\?\\" + Win32::Wide(directory) + L"tamsurin_win32_tests.exe";
    EXPECT_NE(GetFileAttributesW(self.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(ProgramPath, DoesNotDependOnTheWorkingDirectory) {
    const std::u16string before = Platform::ProgramDirectory();
    wchar_t previous[MAX_PATH] = {};
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\"));
    EXPECT_EQ(Platform::ProgramDirectory(), before);
    SetCurrentDirectoryW(previous);
}

}  // namespace
