// A window's tick changes carried into a list file that someone else changed meanwhile, moving
// only tick markers (the close's write, in searchlist.cpp, decides when).
#include "ports/failure.h"
#include "searchlist/listfile_internal.h"

#include <algorithm>
#include <unordered_map>

using namespace ListFile;

namespace {

// The window's side: its entries and which of them the user changed.
struct WindowChanges {
    const std::vector<SearchEntry>& Entries;
    const std::vector<bool>& TicksBefore;
    bool Changed(size_t i) const {
        return i < TicksBefore.size() && TicksBefore[i] != Entries[i].Ticked;
    }
};

// Entry indices or file line numbers by service (the text without the tick marker).
using ByService = std::unordered_map<std::u16string, std::vector<size_t>>;

// Every entry of each service that has a change, in list order.
ByService ChangedServices(const WindowChanges& window) {
    ByService services;
    for (size_t i = 0; i < window.Entries.size(); ++i)
        if (window.Changed(i)) services[window.Entries[i].Text];
    for (size_t i = 0; i < window.Entries.size(); ++i)
        if (auto found = services.find(window.Entries[i].Text); found != services.end())
            found->second.push_back(i);
    return services;
}

// The file's lines as the merge reads them: which start with the tick marker, and the lines of
// the services that the window changed.
struct FileServices {
    std::vector<bool> Marked;
    ByService Lines;
};

FileServices FindServices(const FileLines& file, const ByService& changed) {
    FileServices found;
    found.Marked.resize(file.Lines.size());
    for (size_t n = 0; n < file.Lines.size(); ++n) {
        const auto [begin, end] = file.Lines[n];
        found.Marked[n] = StartsWithTickMarker(file.Units, begin, end);
        const size_t textBegin = file.ByteAt(found.Marked[n] ? begin + 1 : begin);
        std::u16string text = DecodeText(file.Bytes.substr(textBegin, file.ByteAt(end) - textBegin),
                                         file.Bom.Encoding);
        if (changed.find(text) != changed.end()) found.Lines[std::move(text)].push_back(n);
    }
    return found;
}

// The tick each file line gets, where it gets one: a service the file holds as often as the window
// does is paired in order; one held a different number of times takes the changed state on every
// line when all its changes agree, and nothing when they do not.
std::vector<std::optional<bool>> DecideTicks(const WindowChanges& window, const ByService& changed,
                                             const FileServices& file, size_t lineCount) {
    std::vector<std::optional<bool>> tick(lineCount);
    for (const auto& [text, indices] : changed) {
        const auto lines = file.Lines.find(text);
        if (lines == file.Lines.end()) continue;  // removed meanwhile: not added back
        const std::vector<size_t>& found = lines->second;
        if (found.size() == indices.size()) {
            for (size_t k = 0; k < found.size(); ++k)
                if (window.Changed(indices[k])) tick[found[k]] = window.Entries[indices[k]].Ticked;
            continue;
        }
        std::optional<bool> agreed;
        bool conflict = false;
        for (size_t i : indices) {
            if (!window.Changed(i)) continue;
            if (agreed && *agreed != window.Entries[i].Ticked) conflict = true;
            agreed = window.Entries[i].Ticked;
        }
        if (!conflict)
            for (size_t n : found) tick[n] = agreed;
    }
    return tick;
}

// Whether line n's tick marker can be taken away and leave the file's lines as they were. A line
// left empty would vanish at the very end of the text (no line end follows), or between a lone CR
// and an LF (the two would become one line end); and the bytes after the tick marker must not make
// a file without a byte-order mark start with one.
bool TickMarkerCanGo(const FileLines& file, size_t n) {
    const auto [begin, end] = file.Lines[n];
    const ByteUnits& units = file.Units;
    if (end == begin + 1) {
        if (end == units.size()) return false;
        if (begin >= 1 && units[begin - 1] == u'\r' && units[end] == u'\n') return false;
    }
    return file.ByteAt(begin) != 0 ||
           ByteOrderMarkOf(file.Bytes.substr(file.ByteAt(1))).Length == 0;
}

// The file's bytes with the tick markers moved as `tick` says; `moved` gets the lines whose marker
// moved.
std::string MoveTickMarkers(const FileLines& file, const FileServices& services,
                            const std::vector<std::optional<bool>>& tick,
                            std::vector<bool>& moved) {
    const std::string marker = file.Units.BytesOf(TickMarker);
    std::string merged;
    merged.reserve(file.Bytes.size() + marker.size() * file.Lines.size());
    moved.assign(file.Lines.size(), false);
    size_t copied = 0;
    for (size_t n = 0; n < file.Lines.size(); ++n) {
        const bool marked = services.Marked[n];
        if (!tick[n] || *tick[n] == !marked) continue;
        if (marked && !TickMarkerCanGo(file, n)) continue;
        const size_t begin = file.ByteAt(file.Lines[n].Begin);
        merged.append(file.Bytes.substr(copied, begin - copied));
        if (marked) {
            copied = begin + marker.size();  // ticked: the tick marker goes
        } else {
            merged += marker;
            copied = begin;
        }
        moved[n] = true;
    }
    merged.append(file.Bytes.substr(copied));
    return merged;
}

// The reader decodes a file without a byte-order mark in one piece, and a code page's decoder may
// take a CR or LF after a broken double-byte character into that character: such a file's lines
// are not the byte lines above. Whatever the decoder does, the new bytes must read as the old ones
// with only those tick markers moved; a file where they do not is not written.
void CheckReadsBackWithOnlyMarkersMoved(const FileLines& file, const FileServices& services,
                                        std::string_view merged, const std::vector<bool>& moved) {
    const SearchList before = ParseListFile(file.Bytes);
    const SearchList after = ParseListFile(merged);
    const size_t lines = file.Lines.size();
    bool same = before.Entries.size() == lines && after.Entries.size() == lines;
    const std::u16string marker(1, TickMarker);
    for (size_t n = 0; same && n < lines; ++n) {
        const std::u16string& was = before.Entries[n].Text;
        const std::u16string& is = after.Entries[n].Text;
        same =
            moved[n] ? (services.Marked[n] ? marker + is == was : is == marker + was) : is == was;
    }
    if (!same) throw Failure(std::u16string(DecodingMessage));
}

}  // namespace

std::string MergeTickChanges(std::string_view current, const std::vector<SearchEntry>& entries,
                             const std::vector<bool>& ticksBefore) {
    const FileLines file = SplitFileLines(current);
    const WindowChanges window{entries, ticksBefore};
    const ByService changed = ChangedServices(window);
    const FileServices services = FindServices(file, changed);
    const std::vector<std::optional<bool>> tick =
        DecideTicks(window, changed, services, file.Lines.size());
    std::vector<bool> moved;
    std::string merged = MoveTickMarkers(file, services, tick, moved);
    if (std::find(moved.begin(), moved.end(), true) != moved.end())
        CheckReadsBackWithOnlyMarkersMoved(file, services, merged, moved);
    return merged;
}
