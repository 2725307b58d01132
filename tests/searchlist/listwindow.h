#pragma once
// What the list file's tests share: a window's view of the file, and the message of a failure.

#include <functional>
#include <string>

#include "ports/failure.h"
#include "ports/files.h"
#include "searchlist/searchlist.h"

inline std::u16string FailureOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const Failure& failure) {
        return failure.Message;
    }
    return u"(no failure)";
}

// A window's view of the list file, as the window drives it: read at start, markers applied, the
// user's ticks, the close's write.
struct Window {
    SearchList List;
    ListFileRecord Record;
    void Open(const std::u16string& path) {
        if (Platform::ListFilePresent(path)) LoadSearchList(path, List, Record);
        ApplyMarkers(List);
        Record.Ticks = TicksOf(List);
    }
    void Close(const std::u16string& path) { SaveSearchList(path, List, Record); }
    void TurnTheFirstTick() { List.Entries.at(0).Ticked = !List.Entries.at(0).Ticked; }
    void UntickAll() {
        for (SearchEntry& entry : List.Entries) entry.Ticked = false;
    }
};

// A list file of `services` ticked services (UTF-8 with its mark), `limit - services / 2` bytes
// long: unticking them all makes the close write `services / 2` bytes past `limit`, as a disk
// that fills up part way through the write would stop it.
inline std::string ListGrowingPast(size_t limit, size_t services) {
    std::string bytes = "\xEF\xBB\xBF";
    for (size_t i = 1; i < services; ++i) bytes += "a\r\n";
    const size_t size = limit - services / 2;
    return bytes + std::string(size - bytes.size() - 2, 'b') + "\r\n";
}

inline const std::string Mark = "\xEF\xBB\xBF";
