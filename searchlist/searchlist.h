#pragma once
// The list of search services and its file, "search.lst".
//
// File format: an optional byte-order mark (EF BB BF, FF FE, FE FF, tested in that order; without
// one the file is in the system's ANSI code page), then one entry per line. CR, LF, CR LF and LF CR
// each end a line (LF CR ends a line and then an empty one). A line starting with "#" is an
// unticked entry: "#" is the tick marker. The program writes the byte-order mark of the list's
// encoding, then every entry with "#" when it is unticked and CR LF after each; into a file that
// someone else changed since the window read it, it only moves tick markers (see the close's
// SaveSearchList).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SearchEntry {
    std::u16string Text;  // the address prefix as shown, without the tick marker, untrimmed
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
    // program, so SaveSearchList leaves the file as it is rather than replace it with an empty
    // list.
    bool LoadFailed = false;
};

// What a window last knew of its list file, so that its close can tell whether another program (a
// text editor, a second window, a sync tool) changed the file meanwhile.
struct ListFileRecord {
    // The file's bytes when the window last read or wrote it; none when there was no file to read.
    std::optional<std::string> Bytes;
    // The window's ticks at that time, one per entry; empty until the tick markers have been
    // applied.
    std::vector<bool> Ticks;
    // Whether those bytes are the window's own list, so that writing the list whole gives them back
    // with only tick markers and line ends changed. After a merge the file holds other lines too; a
    // file without a byte-order mark that the system's code page cannot give back byte for byte is
    // not either.
    bool WholeList = true;
};

// The entries' ticks, one per entry: what a window's tick changes are counted against.
std::vector<bool> TicksOf(const SearchList& list);

// Whether any entry's tick differs from the one `record` holds (none before the tick markers became
// ticks, and none for a list of another length).
bool TickChangesSince(const SearchList& list, const ListFileRecord& record);

// Reads the file and replaces list.Entries by one unticked entry per line, each Text the whole line
// with its tick marker; sets list.Encoding. Throws Failure with the open or the decoding message;
// then list.Entries stays as it was and list.LoadFailed is set, also for any other failure (out of
// memory). `record` gets the bytes that were read.
void LoadSearchList(const std::u16string& path, SearchList& list, ListFileRecord& record);

// Turns a leading "#" of each Text into an unticked entry; every other entry becomes ticked.
void ApplyMarkers(SearchList& list);

// The close's write. While the file is what `record` holds (the window's own list), or is gone, the
// list is written in its fixed form; a write that fails throws Failure with the create or the write
// message, and the file is then as it was. A file that someone else changed or created meanwhile
// is never written over: only the ticks that changed since `record` are carried into it as it now
// is (MergeTickChanges), and when no tick changed it is left byte for byte. A file that cannot be
// read or decoded now is left as it is; when there are tick changes to carry, that throws Failure
// with the open or the decoding message. The write's failures stand, except where a file
// was read or written before and no tick changed since: nothing can be lost then, and a file that
// may not be written is left as it is. `record` follows every write; does nothing for a list whose
// load failed.
void SaveSearchList(const std::u16string& path, const SearchList& list, ListFileRecord& record);

// The file's bytes `current` with the tick changes of `entries` carried into them: an entry changed
// where its Ticked differs from ticksBefore. Each changed entry's service is found by its text
// without the tick marker, and only that line's "#" is added or removed; every other byte stays
// (the byte-order mark, the encoding, line ends, lines that do not decode cleanly). A service that
// the file holds as often as `entries` do is paired in order; one that it holds a different number
// of times takes the changed state on every line when all its changes agree, and is left when they
// do not. A service no longer in the file is not added back. A tick marker stays where taking it
// away would change other lines (an empty line that would vanish, a byte-order mark that would
// appear). Throws Failure with the decoding message when `current` does not decode, and when the
// result would not read back as `current` with only those tick markers moved (a file without a
// byte-order mark whose code page reads a line end into a broken double-byte character).
std::string MergeTickChanges(std::string_view current, const std::vector<SearchEntry>& entries,
                             const std::vector<bool>& ticksBefore);

// The pure halves of reading and writing, on bytes in memory.
// ParseListFile throws Failure with the decoding message; FormatListFile never fails.
SearchList ParseListFile(std::string_view bytes);
std::string FormatListFile(const SearchList& list);
