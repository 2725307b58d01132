#pragma once
// What the list file's tests share: a window's view of the file, and the message of a failure.

#include <functional>
#include <string>

#include "ports/failure.h"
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
        if (SearchListFileExists(path)) LoadSearchList(path, List, Record);
        ApplyMarkers(List);
        Record.Ticks = TicksOf(List);
    }
    void Close(const std::u16string& path) { SaveSearchList(path, List, Record); }
};

inline const std::string Mark = "\xEF\xBB\xBF";
