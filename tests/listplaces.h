#pragma once
// The places a test gives the window for its list: its own folder as the program's, and a folder
// inside it as the user's settings folder (made only when the program makes it), no shared lists.
// Each test passes its own; nothing is shared between tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "searchlist/listlocation.h"

inline std::function<ListPlaces()> ListPlacesIn(const std::filesystem::path& folder) {
    return [folder] {
        return ListPlaces{(folder / "").u16string(),
                          [folder] { return (folder / "user" / "").u16string(); },
                          [] { return std::vector<std::u16string>{}; }};
    };
}

// For a window that a test never creates: asking for its places fails the test.
inline ListPlaces NoListPlaces() {
    ADD_FAILURE() << "the window asked for the places of its list";
    return {};
}
