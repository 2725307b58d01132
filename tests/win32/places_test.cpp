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
