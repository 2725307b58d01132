#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/posix/native.h"

namespace {

// A file descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : Fd(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return Fd; }
    int Release() {
        const int fd = Fd;
        Fd = -1;
        return fd;
    }
    void Reset() {
        if (Fd >= 0) ::close(Fd);
        Fd = -1;
    }

private:
    int Fd;
};

[[noreturn]] void Fail(Platform::FileError::Kind kind, int error) {
    throw Platform::FileError{kind, Posix::ErrorText(error)};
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
// not exist yet (a dangling link gets its file). Gives up after as many links as the kernel does.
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
    return path;
}

bool WriteAll(int fd, const std::string& bytes, int& error) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes `bytes` from the file's start, ends the file there and flushes it; false with the error.
bool WriteAllAt(int fd, const std::string& bytes, int& error) {
    if (lseek(fd, 0, SEEK_SET) < 0) {
        error = errno;
        return false;
    }
    if (!WriteAll(fd, bytes, error)) return false;
    if (ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || fsync(fd) != 0) {
        error = errno;
        return false;
    }
    return true;
}

// Reads from the descriptor's position to its end, `expected` bytes or more; false with the error.
bool ReadAll(int fd, size_t expected, std::string& bytes, int& error) {
    size_t size = 0;
    bytes.resize(expected + 1);
    for (;;) {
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

// For a list its user may write where the new file cannot be made beside it (no right to create
// files in the folder) or may not take its place (a sticky shared folder): the bytes go over the
// file itself. Its old bytes are kept in memory and written
// back when the new ones do not all go in, so the file ends as the one list or the other, never as
// a mix. False, with nothing changed, when the file does not open for reading and writing.
bool WriteInPlace(const std::string& target, const std::string& bytes) {
    const Descriptor fd(open(target.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (fd.Get() < 0 || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::string old;
    int error = 0;
    if (!ReadAll(fd.Get(), static_cast<size_t>(st.st_size), old, error)) return false;
    if (WriteAllAt(fd.Get(), bytes, error)) return true;
    int ignored = 0;
    WriteAllAt(fd.Get(), old, ignored);
    Fail(Platform::FileError::Kind::Write, error);
}

mode_t CurrentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

namespace Platform {

bool ListFilePresent(const std::u16string& path) {
    const std::string native = Posix::NativePath(path);
    struct stat st;
    if (lstat(native.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) return !S_ISDIR(st.st_mode);
        struct stat target;
        if (stat(native.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) return false;
        // Linux has no sharing violations, so any failure to open the link's file means absent.
        const Descriptor fd(open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        return fd.Get() >= 0;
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

std::string ReadWholeFile(const std::u16string& path) {
    // O_NONBLOCK: a FIFO named like the list must not hang the window.
    const Descriptor fd(open(Posix::NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0) Fail(FileError::Kind::Open, errno);
    struct stat st;
    if (fstat(fd.Get(), &st) != 0) Fail(FileError::Kind::Open, errno);
    if (S_ISDIR(st.st_mode)) Fail(FileError::Kind::Open, EISDIR);
    std::string bytes;
    int error = 0;
    if (!ReadAll(fd.Get(), S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 65535, bytes, error))
        Fail(FileError::Kind::Open, error);
    return bytes;
}

void ReplaceWholeFile(const std::u16string& path, const std::string& bytes) {
    const std::string target = FollowLinks(Posix::NativePath(path));

    // Refuse where the file itself may not be written (read-only, a directory of that name), as an
    // open for writing in place would; renaming over it would otherwise succeed.
    mode_t mode = 0666 & ~CurrentUmask();
    bool exists = false;
    {
        const Descriptor existing(open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
        if (existing.Get() >= 0) {
            exists = true;
            struct stat st;
            if (fstat(existing.Get(), &st) == 0) mode = st.st_mode & 07777;
        } else if (errno != ENOENT) {
            Fail(FileError::Kind::Create, errno);
        }
    }

    std::string temporary = DirectoryOf(target) + "." + NameOf(target) + ".XXXXXX";
    const Descriptor fd(mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.Get() < 0) {
        const int error = errno;
        if (exists && WriteInPlace(target, bytes)) return;
        Fail(FileError::Kind::Create, error);
    }
    int error = 0;
    bool written = WriteAll(fd.Get(), bytes, error);
    if (written && fsync(fd.Get()) != 0) {  // a full disk may show only here
        error = errno;
        written = false;
    }
    if (!written) {
        unlink(temporary.c_str());
        Fail(FileError::Kind::Write, error);
    }
    fchmod(fd.Get(), mode);
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
        unlink(temporary.c_str());
        // A folder with the sticky bit (as /tmp has) lets a user create files there and write into
        // another user's writable list, but not replace it: the list is then written in place.
        if (exists && (error == EPERM || error == EACCES) && WriteInPlace(target, bytes)) return;
        Fail(FileError::Kind::Create, error);
    }
    // Make the rename itself durable; a failure here loses nothing that is not already on disk.
    const Descriptor directory(open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Get() >= 0) fsync(directory.Get());
}

// The lock is on the folder that holds the list (as the path names it, links not followed): the
// list file itself is replaced at each write, so a lock on it would be on a file no longer there.
// flock, not fcntl: a lock that belongs to this descriptor alone, and works on a folder opened for
// reading only (a read-only folder may still hold a writable list).
ListFileLock::ListFileLock(const std::u16string& path) {
    const std::string directory = DirectoryOf(Posix::NativePath(path));
    Descriptor fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Native = fd.Release();
}

ListFileLock::~ListFileLock() {
    if (Native != -1) ::close(static_cast<int>(Native));  // closing the descriptor lets go of the lock
}

}  // namespace Platform
