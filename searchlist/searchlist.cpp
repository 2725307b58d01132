// The list file's operations: where it is, whether it is there, reading it, writing it whole, and
// the close's write: the list whole, only its tick changes (MergeTickChanges), or nothing at all.
#include "searchlist/searchlist.h"

#include <string>

#include "ports/failure.h"
#include "ports/files.h"
#include "searchlist/listfile_internal.h"

namespace ListFile {

std::u16string OpenMessage(const std::u16string& path, const std::u16string& system) {
    return u"ファイル " + path + u" は開けません。 " + system + u" ";
}

std::u16string CreateMessage(const std::u16string& path, const std::u16string& system) {
    return u"ファイル \"" + path + u"\" を作成できません。" + system;
}

std::u16string ReasonText(const Platform::FileError& error) {
    using Platform::WriteFailure;
    switch (error.Reason) {
        case WriteFailure::DiskFull:
            return u"ディスクの空き領域が足りません";
        case WriteFailure::Quota:
            return u"ディスクの使用量がユーザーごとの上限 (クォータ) に達しています";
        case WriteFailure::FileSizeLimit:
            return u"ファイルの大きさの上限を超えます";
        case WriteFailure::ReadOnlyFileSystem:
            return u"ドライブが読み取り専用です";
        case WriteFailure::Permission:
            return u"書き込む権限がありません";
        case WriteFailure::InputOutput:
            return u"ディスクの読み書きでエラーが起きました (I/O エラー)";
        case WriteFailure::Other:
            break;
    }
    return error.SystemText;
}

std::u16string CreateMessage(const std::u16string& path, const Platform::FileError& error) {
    return CreateMessage(path, ReasonText(error));
}

std::u16string WriteMessageFor(const std::u16string& path, const Platform::FileError& error) {
    return std::u16string(WriteMessage) + u"\nファイル \"" + path + u"\" に書き込めません。" +
           ReasonText(error);
}

std::u16string BusyMessage(const std::u16string& path) {
    std::u16string seconds;
    for (const char c : std::to_string(Platform::ListFileLockWaitSeconds)) seconds += c;
    return u"ファイル \"" + path +
           u"\" を保存できません。ほかのプログラムがこのファイルを使用中で、" + seconds +
           u" 秒待っても使えるようになりませんでした";
}

// A save never writes without the lock.
void LockList(std::optional<Platform::ListFileLock>& lock, const std::u16string& path) {
    try {
        lock.emplace(path);
    } catch (const Platform::FileError& error) {
        // The system's words for a lock not had ("Resource temporarily unavailable", a time-out)
        // would not tell the user what happened.
        if (error.What == Platform::FileError::Kind::Busy) throw Failure(BusyMessage(path));
        throw Failure(CreateMessage(path, error));
    }
}

void WriteListBytes(const std::u16string& path, const std::string& bytes) {
    try {
        Platform::ReplaceWholeFile(path, bytes);
    } catch (const Platform::FileError& error) {
        if (error.What == Platform::FileError::Kind::Write)
            throw Failure(WriteMessageFor(path, error));
        throw Failure(CreateMessage(path, error));
    }
}

}  // namespace ListFile

using namespace ListFile;

namespace {

// A write in place that was stopped half-way (the program killed during it) left its recovery
// block in the file; the read gave the list it stands for. The file is put in order under the
// lock, if it still needs it then: its list written whole, as a save does. Nothing here stops the
// window: the list read is right whatever the file holds, and the next start tries again.
void FinishStoppedWrite(const std::u16string& path) {
    try {
        std::optional<Platform::ListFileLock> lock;
        LockList(lock, path);
        bool interrupted = false;
        const std::string bytes = Platform::ReadWholeFile(path, &interrupted);
        if (interrupted) Platform::ReplaceWholeFile(path, bytes);
    } catch (...) {
        // Not put in order now (another program holds the lock, a full disk): the reads still
        // give the list.
    }
}

}  // namespace

void LoadSearchList(const std::u16string& path, SearchList& list, ListFileRecord& record) {
    try {
        std::string bytes;
        bool interrupted = false;
        try {
            bytes = Platform::ReadWholeFile(path, &interrupted);
        } catch (const Platform::FileError& error) {
            throw Failure(OpenMessage(path, error.SystemText));
        }
        if (interrupted) FinishStoppedWrite(path);
        // A list the code page cannot give back is never written whole: its close only moves
        // tick markers, as it does in a file someone else changed.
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

bool TickChangesSince(const SearchList& list, const ListFileRecord& record) {
    if (record.Ticks.size() != list.Entries.size()) return false;
    for (size_t i = 0; i < record.Ticks.size(); ++i)
        if (record.Ticks[i] != list.Entries[i].Ticked) return true;
    return false;
}

void SaveSearchList(const std::u16string& path, const SearchList& list, ListFileRecord& record) {
    if (list.LoadFailed) return;
    // From the read that decides to the write: another window's close in between would be lost.
    std::optional<Platform::ListFileLock> lock;
    try {
        LockList(lock, path);
    } catch (const Failure&) {
        if (record.Bytes && !TickChangesSince(list, record))
            return;  // nothing to carry: nothing lost
        throw;
    }
    // A file that a write in place stopped half-way left reads as the list it stands for.
    std::optional<std::string> current;
    if (Platform::ListFilePresent(path)) {
        try {
            current = Platform::ReadWholeFile(path);
        } catch (const Platform::FileError& error) {
            // Whatever the file holds now, it is not written over blind.
            if (!TickChangesSince(list, record)) return;
            throw Failure(OpenMessage(path, error.SystemText));
        }
    }
    // The window's own list, or no file at all: the list is written whole, as it always was.
    if (!current || (record.WholeList && current == record.Bytes)) {
        std::string bytes = FormatListFile(list);
        try {
            WriteListBytes(path, bytes);
        } catch (const Failure&) {
            // A list that may not be written (read-only, on a read-only share) but whose ticks are
            // those the file held when this window read or last wrote it: nothing is lost, so the
            // close goes ahead. With no file read yet, the failure stands.
            if (record.Bytes && !TickChangesSince(list, record)) return;
            throw;
        }
        record = {std::move(bytes), TicksOf(list), true};
        return;
    }
    // Someone else wrote or created the file since: only this window's tick changes go into it.
    if (!TickChangesSince(list, record)) {
        record.Bytes = std::move(current);
        record.WholeList = false;
        return;
    }
    std::string merged = MergeTickChanges(*current, list.Entries, record.Ticks);
    if (merged != *current) WriteListBytes(path, merged);
    record = {std::move(merged), TicksOf(list), false};
}
