// A window's tick changes carried into a list file that someone else changed meanwhile, moving
// only markers (the close's write, in searchlist.cpp, decides when).
#include "ports/failure.h"
#include "searchlist/listfile_internal.h"

#include <algorithm>
#include <unordered_map>

using namespace ListFile;

namespace {

// A list file's lines as byte ranges, for changes that must leave every other byte as it is. In
// every form a line ends at a CR or LF unit as the text's lines do: in UTF-8 and in the ANSI code
// pages (all ASCII-compatible) those bytes are never part of another character.
struct ByteLines {
    ListFileEncoding Encoding = ListFileEncoding::SystemCodePage;
    size_t Unit = 1;     // bytes per code unit
    size_t TextEnd = 0;  // where the last whole unit ends (an odd last UTF-16 byte is no text)
    struct Line {
        size_t Begin, End;  // the line's bytes, without its line end
    };
    std::vector<Line> Lines;
};

char16_t UnitAt(std::string_view bytes, size_t at, const ByteLines& form) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (form.Unit == 1) return byte(at);
    if (form.Encoding == ListFileEncoding::Utf16BigEndian)
        return static_cast<char16_t>(byte(at) << 8 | byte(at + 1));
    return static_cast<char16_t>(byte(at + 1) << 8 | byte(at));
}

ByteLines SplitByteLines(std::string_view bytes) {
    ByteLines form;
    const ListMark mark = ReadMark(bytes);
    form.Encoding = mark.Encoding;
    if (mark.Length == 2) form.Unit = 2;
    size_t start = mark.Length;
    const size_t end = start + (bytes.size() - start) / form.Unit * form.Unit;
    form.TextEnd = end;
    const auto isBreak = [&](size_t at) {
        const char16_t unit = UnitAt(bytes, at, form);
        return unit == u'\r' || unit == u'\n';
    };
    while (start < end) {
        size_t stop = start;
        while (stop < end && !isBreak(stop)) stop += form.Unit;
        form.Lines.push_back({start, stop});
        if (stop < end && UnitAt(bytes, stop, form) == u'\r') stop += form.Unit;
        if (stop < end && UnitAt(bytes, stop, form) == u'\n') stop += form.Unit;
        start = stop;
    }
    return form;
}

// Whether line n's marker can be taken away and leave the file's lines as they were. A line left
// empty would vanish at the very end of the text (no line end follows), or between a lone CR and an
// LF (the two would become one line end); and the bytes after the marker must not make a file
// without a mark start with a byte-order mark.
bool MarkerCanGo(std::string_view bytes, const ByteLines& form, size_t n) {
    const auto [begin, end] = form.Lines[n];
    if (end == begin + form.Unit) {
        if (end == form.TextEnd) return false;
        if (begin >= form.Unit && UnitAt(bytes, begin - form.Unit, form) == u'\r' &&
            UnitAt(bytes, end, form) == u'\n')
            return false;
    }
    return begin != 0 || MarkOf(bytes.substr(form.Unit)).Length == 0;
}

std::string MarkerBytes(const ByteLines& form) {
    if (form.Unit == 1) return "#";
    return form.Encoding == ListFileEncoding::Utf16BigEndian ? std::string("\0#", 2)
                                                             : std::string("#\0", 2);
}

}  // namespace

std::string MergeTickChanges(std::string_view current, const std::vector<SearchEntry>& entries,
                             const std::vector<bool>& ticksBefore) {
    const ByteLines form = SplitByteLines(current);
    const auto changed = [&](size_t i) {
        return i < ticksBefore.size() && ticksBefore[i] != entries[i].Ticked;
    };

    // Every entry of each service that has a change, in list order; then the file's lines of those
    // services, with their state in the file.
    std::unordered_map<std::u16string, std::vector<size_t>> window;
    for (size_t i = 0; i < entries.size(); ++i)
        if (changed(i)) window[entries[i].Text];
    for (size_t i = 0; i < entries.size(); ++i)
        if (auto found = window.find(entries[i].Text); found != window.end())
            found->second.push_back(i);
    std::unordered_map<std::u16string, std::vector<size_t>> file;
    std::vector<bool> marked(form.Lines.size());
    for (size_t n = 0; n < form.Lines.size(); ++n) {
        const auto [begin, end] = form.Lines[n];
        marked[n] = begin < end && UnitAt(current, begin, form) == u'#';
        const size_t textBegin = marked[n] ? begin + form.Unit : begin;
        std::u16string text = DecodeText(current.substr(textBegin, end - textBegin), form.Encoding);
        if (auto found = window.find(text); found != window.end())
            file[std::move(text)].push_back(n);
    }

    std::vector<std::optional<bool>> tick(form.Lines.size());
    for (const auto& [text, indices] : window) {
        const auto lines = file.find(text);
        if (lines == file.end()) continue;  // removed meanwhile: not added back
        const std::vector<size_t>& found = lines->second;
        if (found.size() == indices.size()) {
            for (size_t k = 0; k < found.size(); ++k)
                if (changed(indices[k])) tick[found[k]] = entries[indices[k]].Ticked;
            continue;
        }
        std::optional<bool> agreed;
        bool conflict = false;
        for (size_t i : indices) {
            if (!changed(i)) continue;
            if (agreed && *agreed != entries[i].Ticked) conflict = true;
            agreed = entries[i].Ticked;
        }
        if (!conflict)
            for (size_t n : found) tick[n] = agreed;
    }

    const std::string marker = MarkerBytes(form);
    std::string merged;
    merged.reserve(current.size() + marker.size() * form.Lines.size());
    std::vector<bool> moved(form.Lines.size());
    size_t copied = 0;
    for (size_t n = 0; n < form.Lines.size(); ++n) {
        const bool ticked = !marked[n];
        if (!tick[n] || *tick[n] == ticked) continue;
        if (marked[n] && !MarkerCanGo(current, form, n)) continue;
        const size_t begin = form.Lines[n].Begin;
        merged.append(current.substr(copied, begin - copied));
        if (marked[n]) {
            copied = begin + form.Unit;  // ticked: the marker goes
        } else {
            merged += marker;
            copied = begin;
        }
        moved[n] = true;
    }
    merged.append(current.substr(copied));
    if (std::find(moved.begin(), moved.end(), true) == moved.end()) return merged;

    // The reader decodes a file without a mark in one piece, and a code page's decoder may take a
    // CR or LF after a broken double-byte character into that character: such a file's lines are
    // not the byte lines above. Whatever the decoder does, the new bytes must read as the old ones
    // with only those markers moved; a file where they do not is not written.
    const SearchList before = ParseListFile(current);
    const SearchList after = ParseListFile(merged);
    bool same =
        before.Entries.size() == form.Lines.size() && after.Entries.size() == form.Lines.size();
    for (size_t n = 0; same && n < form.Lines.size(); ++n) {
        const std::u16string& was = before.Entries[n].Text;
        const std::u16string& is = after.Entries[n].Text;
        same = moved[n] ? (marked[n] ? u"#" + is == was : is == u"#" + was) : is == was;
    }
    if (!same) throw Failure(std::u16string(DecodingMessage));
    return merged;
}
