// What the list file's reader, writer and the close's merge share, and nothing else includes.
#pragma once

#include "ports/files.h"
#include "searchlist/searchlist.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ListFile {

constexpr std::u16string_view DecodingMessage =
    u"Unicode 文字のマッピングがターゲットのマルチバイト コード ページに存在しません";
constexpr std::u16string_view WriteMessage = u"ストリームへの書き込みエラー";
// The messages of a file that cannot be opened or created, with the system's reason.
std::u16string OpenMessage(const std::u16string& path, const std::u16string& system);
std::u16string CreateMessage(const std::u16string& path, const std::u16string& system);
// Why a write failed, in the user's words: the reason's own text, the system's where it has none.
std::u16string ReasonText(const Platform::FileError& error);
// A file that could not be created or written: the create message, or the write message on its
// first line with the file and the reason on the second.
std::u16string CreateMessage(const std::u16string& path, const Platform::FileError& error);
std::u16string WriteMessageFor(const std::u16string& path, const Platform::FileError& error);
// A save that waited for the list's lock and did not get it: the file is there (it cannot be
// "created" is not the news), and whoever holds it may be any program (a second window, an
// editor, a sync tool that locks it).
std::u16string BusyMessage(const std::u16string& path);

// The byte-order mark that bytes start with: the encoding it names and its length (none: 0).
struct ByteOrderMark {
    ListFileEncoding Encoding = ListFileEncoding::SystemCodePage;
    size_t Length = 0;
};
ByteOrderMark ByteOrderMarkOf(std::string_view bytes);
// A list file's byte-order mark; throws Failure with the decoding message for a UTF-16 mark
// followed by a single byte, a file that cannot be decoded.
ByteOrderMark ReadByteOrderMark(std::string_view bytes);

// The tick marker: a line that starts with it is an unticked entry.
constexpr char16_t TickMarker = u'#';

// The bytes after a byte-order mark as UTF-16 code units, in the encoding's own units: one byte in
// UTF-8 and the ANSI code pages, two in UTF-16 in the byte-order mark's order. The line ends and
// the tick marker are ASCII: in UTF-8 and the code pages (all ASCII-compatible) those bytes are
// never part of another character, so the line rule and the tick marker read bytes as they read
// text. An odd last UTF-16 byte is no unit.
class ByteUnits {
  public:
    ByteUnits(std::string_view bytes, ListFileEncoding encoding)
        : Bytes(bytes),
          Width(encoding == ListFileEncoding::Utf16LittleEndian ||
                        encoding == ListFileEncoding::Utf16BigEndian
                    ? 2
                    : 1),
          High(encoding == ListFileEncoding::Utf16BigEndian ? 0 : 1) {}
    size_t size() const { return Bytes.size() / Width; }
    char16_t operator[](size_t i) const {
        const auto* p = reinterpret_cast<const unsigned char*>(Bytes.data()) + i * Width;
        if (Width == 1) return p[0];
        return static_cast<char16_t>(p[High] << 8 | p[1 - High]);
    }
    size_t UnitBytes() const { return Width; }
    // The bytes of one unit in this form: any unit in UTF-16, an ASCII one in the others.
    std::string BytesOf(char16_t unit) const {
        if (Width == 1) return std::string(1, static_cast<char>(unit));
        std::string bytes(2, '\0');
        bytes[static_cast<size_t>(High)] = static_cast<char>(unit >> 8);
        bytes[static_cast<size_t>(1 - High)] = static_cast<char>(unit & 0xFF);
        return bytes;
    }

  private:
    std::string_view Bytes;
    size_t Width;
    int High;  // which byte of a UTF-16 unit is its high one
};

// The line rule, once for the text and for the bytes: a line ends at CR, at LF or at CR LF (so LF
// CR ends a line and then an empty one); the last line needs no line end. `units` gives size()
// and UTF-16 code units by index (a std::u16string_view, ByteUnits); `line(begin, end)` is called
// for each line in order with its units' range, without its line end.
template <class Units, class Line>
void ForEachLine(const Units& units, Line&& line) {
    const size_t n = units.size();
    size_t start = 0;
    while (start < n) {
        size_t end = start;
        while (end < n && units[end] != u'\r' && units[end] != u'\n') ++end;
        line(start, end);
        if (end < n && units[end] == u'\r') ++end;
        if (end < n && units[end] == u'\n') ++end;
        start = end;
    }
}

// Whether the line of `units` from `begin` to `end` starts with the tick marker.
template <class Units>
bool StartsWithTickMarker(const Units& units, size_t begin, size_t end) {
    return begin < end && units[begin] == TickMarker;
}

// A list file's lines as its bytes hold them, for changes that must leave every other byte as it
// is (the close's merge).
struct FileLines {
    std::string_view Bytes;  // the whole file
    ByteOrderMark Bom;       // the file's byte-order mark
    ByteUnits Units;         // the bytes after the byte-order mark
    struct Line {
        size_t Begin, End;  // the line's units, without its line end
    };
    std::vector<Line> Lines;
    // Where unit `at` starts in Bytes.
    size_t ByteAt(size_t at) const { return Bom.Length + at * Units.UnitBytes(); }
};
// Throws Failure with the decoding message as ReadByteOrderMark does.
FileLines SplitFileLines(std::string_view bytes);

// The text of bytes after the byte-order mark; throws Failure with the decoding message for broken
// UTF-8.
std::u16string DecodeText(std::string_view bytes, ListFileEncoding encoding);

// ParseListFile, and whether the list goes back into the same bytes when written whole.
SearchList ParseListFile(std::string_view bytes, bool& givesBack);

// Takes the list's lock; throws Failure with the create message when it cannot be had.
void LockList(std::optional<Platform::ListFileLock>& lock, const std::u16string& path);
// Writes the file whole; throws Failure with the create or the write message, and the file is then
// as it was.
void WriteListBytes(const std::u16string& path, const std::string& bytes);

}  // namespace ListFile
