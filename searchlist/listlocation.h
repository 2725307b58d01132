#pragma once
// Where the list lives, decided once when the window is created, and the close's write there.
//
// The program's folder comes first wherever the user may keep the list in it (a portable folder, a
// USB stick, an install in the user's home): "search.lst" beside the program, as always, even when
// the user also has a copy of their own (a folder the user may write that holds no list is theirs
// only where no list ships elsewhere). Otherwise (a folder the user may not write, an install
// for every user) the list is the user's own copy in their settings folder; the first start makes
// it, byte for byte, from the list beside the program, else from the first shared list (an
// administrator's, the package's). After that it is the user's alone: nothing writes it from the
// shipped one again. Where the copy cannot be made, the window reads the shipped list itself.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "searchlist/searchlist.h"

// What the decision looks at. The user's folder and the shared lists are asked for only when the
// program's folder is not the user's.
struct ListPlaces {
    std::u16string ProgramFolder;  // with its trailing separator
    // The folder of the user's own list, with its trailing separator; empty when there is none.
    std::function<std::u16string()> UserFolder;
    // The lists a new copy starts from after the one beside the program, in order.
    std::function<std::vector<std::u16string>()> SharedLists;
};

// The system's places: the program's directory and the platform's folders.
ListPlaces SystemListPlaces();

enum class ListHome {
    Program,  // beside the program, in a folder that is the user's
    User,     // the user's own copy (there or to be made by the close)
    Shipped,  // a list the user may not write, read as it is, for the copy could not be made
};

struct ListLocation {
    ListHome Home = ListHome::Program;
    // The list the window reads: beside the program, the user's copy, or the shipped one.
    std::u16string Path;
    // The user's folder, once asked for; empty when the system names none or it was not needed.
    std::u16string UserFolder;
    std::u16string UserPath() const {
        return UserFolder.empty() ? std::u16string() : UserFolder + u"search.lst";
    }
};

// The window's list, and the user's copy made where it is needed and can be. Throws only what
// asking for the program's folder throws.
ListLocation LocateSearchList(const ListPlaces& places);

// The close's write, wherever the list lives. None when the close may go: the list was written, or
// nothing can be lost (no tick changed since the file was read or written; no list was read). A
// list beside the program that cannot be written, in a folder that is no longer the user's (the
// next start goes to the copy), takes its tick changes into the user's copy instead (made as
// needed, under the rules of every close), and `location` then names that copy; so does a shipped
// list read as it is, which is never written itself. Where the folder is still the user's, the
// next start would read the list beside the program again: the failure is the close's to tell. The
// failures' messages, one a line, when tick changes could be written nowhere: the window then asks
// before it closes.
std::optional<std::u16string> SaveSearchListAtClose(ListLocation& location,
                                                    const ListPlaces& places,
                                                    const SearchList& list, ListFileRecord& record);
