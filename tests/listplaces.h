#pragma once
// The places a test gives the window for its list: its own folder as the program's, and a folder
// inside it as the user's settings folder (made only when the program makes it), no shared lists.

#include <filesystem>
#include <string>
#include <vector>

#include "searchlist/listlocation.h"

inline std::filesystem::path TestProgramFolder;

inline std::u16string TestUserFolder() { return (TestProgramFolder / "user" / "").u16string(); }

inline ListPlaces TestListPlaces() {
    return {(TestProgramFolder / "").u16string(), TestUserFolder,
            [] { return std::vector<std::u16string>{}; }};
}
