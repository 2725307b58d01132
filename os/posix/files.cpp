#include "ports/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string_view>
#include <thread>

#include "os/posix/native.h"
#include "ports/inplacewrite.h"

namespace {

using Posix::Descriptor;

[[noreturn]] void Fail(Platform::FileError::Kind kind, int error) {
    throw Platform::FileError{kind, Posix::ErrorText(error),
                              Platform::WriteFailureOf(static_cast<std::uint32_t>(error))};
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where a chain of symbolic links ends, so that replacing the file keeps the links. The end may
// not exist yet (a dangling link gets its file). Links that lead round in a circle, or more of
// them than the kernel follows, fail with ELOOP (the system's words for it say what it is).
std::string FollowLinks(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<size_t>(length) >= target.size()) return path;
        target.resize(static_cast<size_t>(length));
        path = target[0] == '/' ? target : DirectoryOf(path) + target;
    }
    Fail(Platform::FileError::Kind::Create, ELOOP);
}

// Reads from the descriptor's position to its end, `expected` bytes or more, but no more than
// `limit`; false with the error (EFBIG past the bound).
bool ReadAll(int fd, size_t expected, std::uint64_t limit, std::string& bytes, int& error) {
    size_t size = 0;
    bytes.resize(static_cast<size_t>(std::min<std::uint64_t>(expected, limit)) + 1);
    for (;;) {
        if (size > limit) {
            error = EFBIG;
            return false;
        }
        if (size == bytes.size()) bytes.resize(bytes.size() * 2);  // the file grew while read
        const ssize_t got = ::read(fd, bytes.data() + size, bytes.size() - size);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;  // a FIFO that has nothing more now
            error = errno;
            return false;
        }
        if (got == 0) break;
        size += static_cast<size_t>(got);
    }
    bytes.resize(size);
    return true;
}

// The list file open for the write in place, as InPlaceWrite wants it.
class InPlaceFile final : public InPlaceWrite::File {
  public:
    explicit InPlaceFile(int fd) : Fd(fd) {}
    int Error = EIO;

    bool ReadAll(std::string& bytes) override {
        struct stat st;
        if (lseek(Fd, 0, SEEK_SET) < 0 || fstat(Fd, &st) != 0) return Failed();
        try {
            return ::ReadAll(Fd, static_cast<size_t>(st.st_size), InPlaceWrite::FileSizeLimit,
                             bytes, Error);
        } catch (const std::bad_alloc&) {
            Error = ENOMEM;
            return false;
        }
    }
    bool WriteAt(std::uint64_t offset, std::string_view bytes) override {
        return Posix::WriteAll(Fd, bytes, Error, static_cast<off_t>(offset));
    }
    bool Truncate(std::uint64_t length) override {
        return ftruncate(Fd, static_cast<off_t>(length)) == 0 || Failed();
    }
    bool Flush() override { return fsync(Fd) == 0 || Failed(); }

  private:
    bool Failed() {
        Error = errno;
        return false;
    }
    int Fd;
};

// For a list its user may write where the new file cannot be made beside it (no right to create
// files in the folder) or may not take its place (a sticky shared folder), or that has other
// names: the bytes go over the file itself, in InPlaceWrite's steps, so that a kill at any moment
// leaves the old list, the new one, or a file whose next read finds the new one; a write that
// fails leaves the old list. False, with nothing changed and the reason in errno, when the file
// does not open for reading and writing or cannot be read.
bool WriteInPlace(const std::string& target, const std::string& bytes) {
    const Descriptor fd(open(target.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (fd.Get() < 0 || fstat(fd.Get(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return false;
    }
    InPlaceFile file(fd.Get());
    switch (InPlaceWrite::Write(file, bytes)) {
        case InPlaceWrite::Result::Written:
            return true;
        case InPlaceWrite::Result::NotRead:
            errno = file.Error;
            return false;
        case InPlaceWrite::Result::NotWritten:
            break;
    }
    Fail(Platform::FileError::Kind::Write, file.Error);
}

mode_t CurrentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// A write past the file size limit (RLIMIT_FSIZE) raises SIGXFSZ, whose default ends the process
// half-way through a write. Caught, the write fails with EFBIG instead, and the old bytes go back.
// A handler rather than SIG_IGN: programs started later (the browser) get the default again.
void CatchFileSizeSignal() {
    struct sigaction current {};
    if (sigaction(SIGXFSZ, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    sigaction(SIGXFSZ, &action, nullptr);
}

// The temporary file's name: the list's own with a dot before it and the program's mark after it,
// then mkostemp's six letters or digits. The mark keeps the clean-up below off any name a user
// would give a copy of the list (".search.lst.backup", ".search.lst.240131").
constexpr char TemporaryMark[] = ".tamsurin-save.";

std::string TemporaryTemplate(const std::string& directory, const std::string& name) {
    return directory + "." + name + TemporaryMark + "XXXXXX";
}

// Whether `entry` is a name that TemporaryTemplate gave the list `name`.
bool IsOwnTemporaryName(const std::string& entry, const std::string& name) {
    const std::string prefix = "." + name + TemporaryMark;
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < entry.size(); ++i) {
        const char c = entry[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// A temporary file that an earlier save left behind (the program was killed half-way) is this
// program's own and holds nothing of value: taken away before the next one is made. Only one that
// bears the program's mark, is a plain file with no other name, and belongs to this user: whatever
// else is there stays. The caller holds the folder's lock, so no other save into it is under way.
void RemoveLeftoverTemporaryFiles(const std::string& directory, const std::string& name) {
    DIR* dir = opendir(directory.c_str());
    if (!dir) return;
    while (const dirent* entry = readdir(dir)) {
        if (!IsOwnTemporaryName(entry->d_name, name)) continue;
        const std::string path = directory + entry->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
            st.st_uid == geteuid())
            unlink(path.c_str());
    }
    closedir(dir);
}

std::function<void(Platform::SaveEvent)> SaveObserver;

void Observe(Platform::SaveEvent event) {
    if (SaveObserver) SaveObserver(event);
}

// The temporary file's bytes to the disk before it takes the list's place: a crash of the system
// soon after must not leave an empty list. False with errno.
bool FlushTemporary(int fd) {
    if (fsync(fd) != 0) return false;
    Observe(Platform::SaveEvent::TemporaryFlushed);
    return true;
}

}  // namespace

namespace Platform {

WriteFailure WriteFailureOf(std::uint32_t systemError) {
    switch (static_cast<int>(systemError)) {
        case ENOSPC:
            return WriteFailure::DiskFull;
        case EDQUOT:
            return WriteFailure::Quota;
        case EFBIG:
            return WriteFailure::FileSizeLimit;
        case EROFS:
            return WriteFailure::ReadOnlyFileSystem;
        case EACCES:
        case EPERM:
            return WriteFailure::Permission;
        case EIO:
            return WriteFailure::InputOutput;
        default:
            return WriteFailure::Other;
    }
}

bool ListFilePresent(const std::u16string& path) {
    const std::string native = Posix::NativePath(path);
    struct stat st;
    if (lstat(native.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) return !S_ISDIR(st.st_mode);
        struct stat target;
        if (stat(native.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) return false;
        // Linux has no sharing violations; its nearest kin is a file that is there but may not be
        // read. That one is present, as a plain file would be, so its read fails and the close
        // never writes over it; any other failure (a dangling link) means absent.
        const Descriptor fd(open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        return fd.Get() >= 0 || errno == EACCES || errno == EPERM;
    }
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == EINVAL)
        return false;
    // The attributes cannot be read (a directory on the way that may be listed but not searched):
    // look for the name in a listing of its directory.
    DIR* dir = opendir(DirectoryOf(native).c_str());
    if (!dir) return false;
    const std::string name = NameOf(native);
    bool present = false;
    while (const dirent* entry = readdir(dir)) {
        if (name == entry->d_name) {
            present = entry->d_type != DT_DIR;
            break;
        }
    }
    closedir(dir);
    return present;
}

std::string ReadWholeFile(const std::u16string& path, bool* interrupted) {
    // O_NONBLOCK: a FIFO named like the list must not hang the window.
    const Descriptor fd(open(Posix::NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0) Fail(FileError::Kind::Open, errno);
    struct stat st;
    if (fstat(fd.Get(), &st) != 0) Fail(FileError::Kind::Open, errno);
    if (S_ISDIR(st.st_mode)) Fail(FileError::Kind::Open, EISDIR);
    // Only a regular file is a list (a FIFO, a device never is), and none larger than any real
    // list (with the block of a write in place stopped half-way after it).
    if (!S_ISREG(st.st_mode)) Fail(FileError::Kind::Open, EINVAL);
    if (static_cast<std::uint64_t>(st.st_size) > InPlaceWrite::FileSizeLimit)
        Fail(FileError::Kind::Open, EFBIG);
    std::string bytes;
    int error = 0;
    try {
        if (!ReadAll(fd.Get(), static_cast<size_t>(st.st_size), InPlaceWrite::FileSizeLimit, bytes,
                     error))
            Fail(FileError::Kind::Open, error);
        bool stopped = false;
        const std::string_view list = InPlaceWrite::ListBytes(bytes, stopped);
        if (list.size() > ListFileSizeLimit) Fail(FileError::Kind::Open, EFBIG);
        if (stopped) bytes = std::string(list);
        if (interrupted) *interrupted = stopped;
    } catch (const std::bad_alloc&) {
        Fail(FileError::Kind::Open, ENOMEM);
    }
    return bytes;
}

void ReplaceWholeFile(const std::u16string& path, const std::string& bytes) {
    CatchFileSizeSignal();
    const std::string target = FollowLinks(Posix::NativePath(path));

    // Refuse where the file itself may not be written (read-only, a directory of that name), as an
    // open for writing in place would; renaming over it would otherwise succeed. Only a regular
    // file is ever replaced (a link to a device or a FIFO is not turned into a file), and one that
    // may not be read is never written over: its content is unknown, as when its read failed.
    mode_t mode = 0666 & ~CurrentUmask();
    struct stat old {};
    const bool exists = lstat(target.c_str(), &old) == 0;
    if (exists) {
        if (S_ISDIR(old.st_mode)) Fail(FileError::Kind::Create, EISDIR);
        if (!S_ISREG(old.st_mode)) Fail(FileError::Kind::Create, EINVAL);
        const Descriptor usable(open(target.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
        if (usable.Get() < 0) Fail(FileError::Kind::Create, errno);
        mode = old.st_mode & 07777;
        // A file with other names too: a new file would take only this one, and the others would
        // keep the old list.
        if (old.st_nlink > 1) {
            if (WriteInPlace(target, bytes)) return;
            Fail(FileError::Kind::Create, errno ? errno : EACCES);
        }
    } else if (errno != ENOENT) {
        Fail(FileError::Kind::Create, errno);
    }

    RemoveLeftoverTemporaryFiles(DirectoryOf(target), NameOf(target));
    std::string temporary = TemporaryTemplate(DirectoryOf(target), NameOf(target));
    const Descriptor fd(mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.Get() < 0) {
        const int error = errno;
        if (exists && WriteInPlace(target, bytes)) return;
        Fail(FileError::Kind::Create, error);
    }
    int error = 0;
    bool written = Posix::WriteAll(fd.Get(), bytes, error);
    if (written && !FlushTemporary(fd.Get())) {  // a full disk may show only here
        error = errno;
        written = false;
    }
    if (!written) {
        unlink(temporary.c_str());
        Fail(FileError::Kind::Write, error);
    }
    // The new file takes the old one's owner and group (a save run once as root must not take the
    // list away from its user). Where they cannot be given (another user's list in a shared
    // folder), the list is written in place instead, which keeps them.
    struct stat made {};
    if (exists && fstat(fd.Get(), &made) == 0 &&
        (made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        fchown(fd.Get(), old.st_uid, old.st_gid) != 0) {
        unlink(temporary.c_str());
        if (WriteInPlace(target, bytes)) return;
        Fail(FileError::Kind::Create, EPERM);
    }
    fchmod(fd.Get(), mode);  // after the owner: a change of owner clears the set-id bits
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
        unlink(temporary.c_str());
        // A folder with the sticky bit (as /tmp has) lets a user create files there and write into
        // another user's writable list, but not replace it; a list that is a mount point of its own
        // (a container's bind-mounted file: EBUSY, or EXDEV across the mount) can never be
        // replaced. Each is then written in place.
        if (exists && (error == EPERM || error == EACCES || error == EBUSY || error == EXDEV) &&
            WriteInPlace(target, bytes))
            return;
        Fail(FileError::Kind::Create, error);
    }
    Observe(SaveEvent::TemporaryMoved);
    // Make the rename itself durable; a failure here loses nothing that is not already on disk.
    const Descriptor directory(
        open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Get() >= 0) fsync(directory.Get());
}

void SetSaveObserver(std::function<void(SaveEvent)> observer) {
    SaveObserver = std::move(observer);
}

// flock, not fcntl: a lock that belongs to this descriptor alone (a second descriptor of the same
// process waits too), and works on a folder opened for reading only (a read-only folder may still
// hold a writable list). The folder is the one the path leads to, through its links; a folder the
// user may not read (mode -wx or --x) does not open, and then the file's lock alone stands.
// The file's lock is on what the path leads to when it is taken: a replace (this program's save
// replaces a list of one name) makes a new file, so the lock is taken again until the path still
// leads to the locked one.
// Members in the order of the taking: the file's lock is let go first.
struct ListFileLock::Locks {
    Descriptor Folder;
    Descriptor File;
};

ListFileLock::ListFileLock(const std::u16string& path) : Taken(std::make_unique<Locks>()) {
    const std::string target = FollowLinks(Posix::NativePath(path));
    const auto deadline = std::chrono::steady_clock::now() + ListFileLockWait();
    bool pumping = ListFileLockPumpSet();
    const auto lock = [&](int fd) {
        while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) Fail(FileError::Kind::Create, errno);
            if (std::chrono::steady_clock::now() >= deadline)
                throw FileError{FileError::Kind::Busy, Posix::ErrorText(EWOULDBLOCK)};
            if (pumping) pumping = PumpWhileWaitingForLock();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    Descriptor folder(open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0 && errno != EACCES) Fail(FileError::Kind::Create, errno);
    if (folder.Get() >= 0) lock(folder.Get());
    for (;;) {
        // Only a regular file is ever written: anything else (a device, a FIFO) is not opened.
        struct stat entry;
        if (folder.Get() >= 0 && stat(target.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode))
            break;
        int opened = open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (opened < 0 && errno == EACCES)
            opened = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        Descriptor file(opened);
        if (file.Get() < 0) {
            // No list yet: the folder's lock covers its making (and with no folder to lock, there
            // is nothing to merge into). A list that opens neither way is never written.
            if (errno == ENOENT || (errno == EACCES && folder.Get() >= 0)) break;
            Fail(FileError::Kind::Create, errno);
        }
        lock(file.Get());
        struct stat locked, now;
        if (fstat(file.Get(), &locked) == 0 && stat(target.c_str(), &now) == 0 &&
            locked.st_dev == now.st_dev && locked.st_ino == now.st_ino) {
            Taken->File = std::move(file);
            break;
        }
    }
    Taken->Folder = std::move(folder);
}

// Closing a descriptor lets go of its lock.
ListFileLock::~ListFileLock() = default;

}  // namespace Platform
