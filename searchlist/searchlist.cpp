// The list file's operations: where it is, whether it is there, reading it and writing it whole.
#include "searchlist/searchlist.h"

#include "ports/failure.h"
#include "ports/files.h"
#include "ports/programpath.h"
#include "searchlist/listfile_internal.h"

namespace ListFile {

std::u16string OpenMessage(const std::u16string& path, const std::u16string& system) {
    return u"ファイル " + path + u" は開けません。 " + system + u" ";
}

std::u16string CreateMessage(const std::u16string& path, const std::u16string& system) {
    return u"ファイル \"" + path + u"\" を作成できません。" + system;
}

// A save never writes without the lock.
void LockList(std::optional<Platform::ListFileLock>& lock, const std::u16string& path) {
    try {
        lock.emplace(path);
    } catch (const Platform::FileError& error) {
        // The system's words for a lock not had ("Resource temporarily unavailable", a time-out)
        // would not tell the user who holds it.
        throw Failure(CreateMessage(path, error.What == Platform::FileError::Kind::Busy
                                              ? std::u16string(BusyReason)
                                              : error.SystemText));
    }
}

void WriteListBytes(const std::u16string& path, const std::string& bytes) {
    try {
        Platform::ReplaceWholeFile(path, bytes);
    } catch (const Platform::FileError& error) {
        if (error.What == Platform::FileError::Kind::Write) throw Failure(std::u16string(WriteMessage));
        throw Failure(CreateMessage(path, error.SystemText));
    }
}

}  // namespace ListFile

using namespace ListFile;

std::u16string SearchListPath() { return Platform::ProgramDirectory() + u"search.lst"; }

bool SearchListFileExists(const std::u16string& path) { return Platform::ListFilePresent(path); }

void LoadSearchList(const std::u16string& path, SearchList& list) {
    ListFileRecord unused;
    LoadSearchList(path, list, unused);
}

void LoadSearchList(const std::u16string& path, SearchList& list, ListFileRecord& record) {
    try {
        std::string bytes;
        try {
            bytes = Platform::ReadWholeFile(path);
        } catch (const Platform::FileError& error) {
            throw Failure(OpenMessage(path, error.SystemText));
        }
        // A list the code page cannot give back is never written whole: its close only moves
        // markers, as it does in a file someone else changed.
        bool whole = false;
        SearchList read = ListFile::ParseListFile(bytes, whole);
        list.Entries = std::move(read.Entries);
        list.Encoding = read.Encoding;
        list.LoadFailed = false;
        record = {std::move(bytes), {}, whole};
    } catch (...) {
        // Whatever stopped the read (out of memory included), the file's content is unknown.
        list.LoadFailed = true;
        throw;
    }
}

void SaveSearchList(const std::u16string& path, const SearchList& list) {
    if (list.LoadFailed) return;
    std::optional<Platform::ListFileLock> lock;
    LockList(lock, path);
    WriteListBytes(path, FormatListFile(list));
}
