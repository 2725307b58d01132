#pragma once
// The list of search services and its file, "search.lst", beside the program.
//
// File format: an optional byte-order mark (EF BB BF, FF FE, FE FF, tested in that order; without
// one the file is in the system's ANSI code page), then one entry per line. CR, LF, CR LF and LF CR
// each end a line (LF CR ends a line and then an empty one). A line starting with "#" is an unticked
// entry. The program writes the mark of the list's encoding, then every entry with "#" when it is
// unticked and CR LF after each.

#include <string>
#include <string_view>
#include <vector>

struct SearchEntry {
    std::u16string Text;  // the address prefix as shown, without the marker, untrimmed
    bool Ticked = false;

    bool operator==(const SearchEntry&) const = default;
};

enum class ListFileEncoding {
    Utf8,
    Utf16LittleEndian,
    Utf16BigEndian,
    SystemCodePage,
};

struct SearchList {
    std::vector<SearchEntry> Entries;
    ListFileEncoding Encoding = ListFileEncoding::SystemCodePage;
    // Set when LoadSearchList failed on a file that is there: its content is unknown to the
    // program, so SaveSearchList leaves the file as it is rather than replace it with an empty list.
    bool LoadFailed = false;
};

// The program's directory followed by "search.lst".
std::u16string SearchListPath();

// Whether the list file counts as present (a directory, a link to one, or a dangling link does not).
bool SearchListFileExists(const std::u16string& path);

// Reads the file and replaces list.Entries by one unticked entry per line, each Text the whole line
// with its marker; sets list.Encoding. Throws Failure with the open or the decoding message; then
// list.Entries stays as it was and list.LoadFailed is set.
void LoadSearchList(const std::u16string& path, SearchList& list);

// Turns a leading "#" of each Text into an unticked entry; every other entry becomes ticked.
void ApplyMarkers(SearchList& list);

// Writes the list in its fixed form. Throws Failure with the create or the write message; the file
// is then as it was. Does nothing for a list whose load failed.
void SaveSearchList(const std::u16string& path, const SearchList& list);

// The pure halves of reading and writing, on bytes in memory.
// ParseListFile throws Failure with the decoding message; FormatListFile never fails.
SearchList ParseListFile(std::string_view bytes);
std::string FormatListFile(const SearchList& list);
