#pragma once
// File access for the list file. Paths are UTF-16 and absolute. Files are open only inside these
// calls. Errors are FileError, carrying the operating system's own text for the error with trailing
// blanks and full stops removed; the callers turn it into the user's message.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Platform {

// Why a file or folder could not be written, in terms every system has; the core says each in
// the user's words, and falls back on the system's own text for Other.
enum class WriteFailure {
    Other,
    DiskFull,            // no room left on the disk
    Quota,               // the user's share of the disk is used up
    FileSizeLimit,       // the largest file the process may write (ulimit -f, the file system's)
    ReadOnlyFileSystem,  // a file system mounted read-only, a write-protected medium
    Permission,          // the user may not write there
    InputOutput,         // the disk or the device failed
};

struct FileError {
    enum class Kind {
        Open,    // the file could not be opened for reading
        Create,  // the file could not be created, replaced or emptied
        Write,   // not all bytes could be written (disk full, file size limit)
        Busy,    // the list's lock was not had in time: another program holds it
    };
    Kind What;
    std::u16string SystemText;
    WriteFailure Reason = WriteFailure::Other;
};

// The reason for the system's own error number (errno on Linux, GetLastError on Windows); each
// system defines it beside its files.
WriteFailure WriteFailureOf(std::uint32_t systemError);

// Whether the list file counts as present:
//  - a symbolic link (or other redirecting entry) is absent when it leads to a directory; else
//    present when it opens for reading, or when that open fails only because another program holds
//    the file locked; a dangling link is absent;
//  - anything else is present unless it is a directory;
//  - attributes unreadable because the path or a directory on it does not exist, or the name is
//    invalid: absent; unreadable for any other reason: present when a listing of that one name
//    finds an entry that is not a directory.
bool ListFilePresent(const std::u16string& path);

// The largest list file read: far beyond any real list (a service is one line of a hundred bytes
// or so), and small enough that reading and merging it stays a matter of seconds.
inline constexpr std::uint64_t ListFileSizeLimit = 16u << 20;

// The whole file, read in one piece, opened with read sharing only (fails while another program
// has it open for writing). Throws FileError{Open}, also for anything but a regular file (a FIFO, a
// device), for a list larger than ListFileSizeLimit, and when memory runs out. A file that a write
// in place left half-done (the program killed during it: see ports/inplacewrite.h) gives the list
// that write stands for, old or new, never the bytes between; `interrupted`, when given, is then
// set, and the file wants putting in order (ReplaceWholeFile with those bytes, under the lock).
// Such a file may be up to about three times the limit (InPlaceWrite::FileSizeLimit).
std::string ReadWholeFile(const std::u16string& path, bool* interrupted = nullptr);

// Replaces the file's content with `bytes` so that no reader ever sees a partial file: the bytes go
// to a temporary file in the same directory, which then takes the place of the target. When the
// path is a symbolic link, the file it leads to is replaced and the link stays. The target keeps
// its permissions, owner and group; where the owner cannot be given to a new file, and where the
// target has other hard links, the bytes are written over it in place instead. Only a regular file
// is ever replaced, and one that cannot be read is never written over (FileError{Create}). The
// temporary file's name bears the program's mark; one that an earlier save left behind (killed
// half-way) is taken away, and no file of another name ever is; the caller holds the ListFileLock.
// Links that lead round in a circle fail (FileError{Create}, the system's words for it). A write
// past the file size limit fails (FileError{Write}) and does not end the process. Where no
// temporary file can be made (a folder without the right to create files), or it may not take the
// target's place (a shared folder that lets users write but not replace one another's files), but
// the existing target opens for reading and writing, the bytes are written over it in place. A
// write in place goes in the steps of ports/inplacewrite.h: a kill at any moment leaves the old
// list, the new one, or a file that ReadWholeFile reads as one of them (and that the next write
// puts in order), and when not all of the new bytes go in, the old list stays. The temporary file
// is flushed to the disk before it takes the target's place. Throws FileError{Create} when the
// target cannot be written, or the temporary file cannot be made or moved into place (nor the
// target written in place), FileError{Write} when not all bytes can be written; the target is then
// as it was and no temporary file stays behind.
void ReplaceWholeFile(const std::u16string& path, const std::string& bytes);

// A test's view of ReplaceWholeFile's temporary file (a seam: nothing in the program sets it):
// told, in order, when the temporary file's bytes have been flushed to the disk (fsync,
// FlushFileBuffers) and when it has taken the target's place.
enum class SaveEvent { TemporaryFlushed, TemporaryMoved };
void SetSaveObserver(std::function<void(SaveEvent)> observer);

// While it lives, other processes taking a ListFileLock on the same list wait for it, so that
// windows closing at one moment (a log-off with two of them open) do not each read the file as it
// was and write over the other's change. Two locks, always taken in this order, so that no two
// holders can each wait for the other: the folder the path leads to (through symbolic links), which
// covers a list not there yet and every name of it in that folder; then the file itself by its
// identity (device and inode; on Windows volume and file ID), which covers its other names in other
// folders (hard links). Taken on a file that was replaced while this one waited, it is taken again
// on the file now there. Throws FileError{Busy} when the lock cannot be had within
// ListFileLockWait() (a holder that does not let go), FileError{Create} when the path cannot be
// followed: the caller then does not write.
inline constexpr int ListFileLockWaitSeconds = 10;

// The longest a ListFileLock waits for another holder: ListFileLockWaitSeconds unless set otherwise
// (tests shorten it). Defined once for both systems (ports/listlockwait.cpp).
std::chrono::milliseconds ListFileLockWait();
void SetListFileLockWait(std::chrono::milliseconds bound);

// What a thread does while it waits for the lock: the front end sets a pump that handles whatever
// the thread's windows have pending (painting, input) and returns without waiting, so that a window
// waiting to save stays alive. It returns false when it must not be called again in this wait (the
// program is ending: the rest of the wait only waits). None set: the thread only waits.
void SetListFileLockPump(std::function<bool()> pump);
// For the systems' locks: whether a pump is set, and one round of it (false: no more this wait).
bool ListFileLockPumpSet();
bool PumpWhileWaitingForLock();

class ListFileLock {
  public:
    explicit ListFileLock(const std::u16string& path);
    ~ListFileLock();
    ListFileLock(const ListFileLock&) = delete;
    ListFileLock& operator=(const ListFileLock&) = delete;

  private:
    // The two locks in the platform's own owning handles, defined beside its implementation; each
    // is let go when this ends, the file's before the folder's.
    struct Locks;
    std::unique_ptr<Locks> Taken;
};

}  // namespace Platform
