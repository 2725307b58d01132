#include "ports/files.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <string_view>

#include "os/win32/native.h"
#include "os/win32/paths.h"
#include "ports/inplacewrite.h"

using Win32::DirectoryOf;
using Win32::ExtendedPath;
using Win32::FinalPath;
using Win32::UniqueHandle;
using Win32::Wide;

namespace {

[[noreturn]] void Fail(Platform::FileError::Kind kind, DWORD error) {
    throw Platform::FileError{kind, Win32::ErrorText(error), Platform::WriteFailureOf(error)};
}

bool IsAbsent(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_DIRECTORY:
            return true;
        default:
            return false;
    }
}

// Whether the entry at `path`, followed through every link, is a directory. A dangling link is not.
bool LeadsToDirectory(const std::wstring& path) {
    const UniqueHandle target(
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    return target.Valid() && GetFileInformationByHandle(target.Get(), &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Writes all of `bytes`; false with the system's error when not all of them could be written.
bool WriteAll(HANDLE file, std::string_view bytes, DWORD& error) {
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) {
            error = GetLastError();
            return false;
        }
        if (written == 0) {
            error = ERROR_DISK_FULL;
            return false;
        }
        done += written;
    }
    return true;
}

// Reads the open file from where it stands to its end into `bytes`, but no more than `limit`;
// false with the system's error (ERROR_FILE_TOO_LARGE past the bound).
bool ReadAll(HANDLE file, std::uint64_t limit, std::string& bytes, DWORD& error) {
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0)
        bytes.resize(static_cast<size_t>(std::min<std::uint64_t>(
                         static_cast<std::uint64_t>(size.QuadPart), limit)) +
                     1);
    else
        bytes.resize(65536);
    size_t done = 0;
    for (;;) {
        if (done > limit) {
            error = ERROR_FILE_TOO_LARGE;
            return false;
        }
        if (done == bytes.size()) bytes.resize(bytes.size() * 2);  // it grew while read
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file, bytes.data() + done, chunk, &got, nullptr)) {
            error = GetLastError();
            return false;
        }
        if (got == 0) break;
        done += got;
    }
    bytes.resize(done);
    return true;
}

bool MoveTo(HANDLE file, std::uint64_t offset) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
}

// The list file open for the write in place, as InPlaceWrite wants it.
class InPlaceFile final : public InPlaceWrite::File {
  public:
    explicit InPlaceFile(HANDLE file) : Handle(file) {}
    DWORD Error = ERROR_WRITE_FAULT;

    bool ReadAll(std::string& bytes) override {
        if (!MoveTo(Handle, 0)) return Failed();
        try {
            return ::ReadAll(Handle, InPlaceWrite::FileSizeLimit, bytes, Error);
        } catch (const std::bad_alloc&) {
            Error = ERROR_NOT_ENOUGH_MEMORY;
            return false;
        }
    }
    bool WriteAt(std::uint64_t offset, std::string_view bytes) override {
        return (MoveTo(Handle, offset) || Failed()) && WriteAll(Handle, bytes, Error);
    }
    bool Truncate(std::uint64_t length) override {
        return (MoveTo(Handle, length) && SetEndOfFile(Handle)) || Failed();
    }
    bool Flush() override { return FlushFileBuffers(Handle) || Failed(); }

  private:
    bool Failed() {
        Error = GetLastError();
        return false;
    }
    HANDLE Handle;
};

// For a folder that lets this user create no files but holds a list the user may write, a list
// that may be written but not replaced, or one with other names: the bytes go over the file
// itself, opened with exclusive access, in InPlaceWrite's steps, so that a kill at any moment
// leaves the old list, the new one, or a file whose next read finds the new one; a write that
// fails leaves the old list. False, with nothing changed and the reason as the last error, when
// the file does not open for reading and writing or cannot be read.
bool WriteInPlace(const std::wstring& target, const std::string& bytes) {
    const UniqueHandle file(CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return false;
    InPlaceFile list(file.Get());
    switch (InPlaceWrite::Write(list, bytes)) {
        case InPlaceWrite::Result::Written:
            return true;
        case InPlaceWrite::Result::NotRead:
            SetLastError(list.Error);
            return false;
        case InPlaceWrite::Result::NotWritten:
            break;
    }
    Fail(Platform::FileError::Kind::Write, list.Error);
}

// The mark in a temporary file's name, after the list's own: the clean-up below takes away only
// names that bear it, never a copy the user made ("~search.lst.2024.tmp").
constexpr wchar_t TemporaryMark[] = L".tamsurin-save.";

// A new file beside `target`, open for writing with no sharing, that nobody else is using.
UniqueHandle CreateTemporary(const std::wstring& target, std::wstring& name, DWORD attributes,
                             DWORD& error) {
    const std::wstring directory = DirectoryOf(target);
    const std::wstring base = target.substr(directory.size());
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned long long stamp =
            GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 20);
        name =
            directory + L"~" + base + TemporaryMark + std::to_wstring(stamp + ++counter) + L".tmp";
        UniqueHandle file(CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                      attributes, nullptr));
        if (file.Valid()) return file;
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    return UniqueHandle();
}

// Whether `name` is one that CreateTemporary made for the list `base`: "~" base, the mark, digits,
// ".tmp".
bool IsOwnTemporaryName(const std::wstring& name, const std::wstring& base) {
    const std::wstring prefix = L"~" + base + TemporaryMark;
    const std::wstring suffix = L".tmp";
    if (name.size() <= prefix.size() + suffix.size() ||
        CompareStringOrdinal(name.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                             static_cast<int>(prefix.size()), TRUE) != CSTR_EQUAL ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                       name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                       [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// A temporary file that an earlier save left behind (the program was ended half-way) holds nothing
// of value: taken away before the next one is made. Only a plain file whose name bears the mark;
// whatever else is there stays. The caller holds the folder's lock, so no other save into it is
// under way.
void RemoveLeftoverTemporaryFiles(const std::wstring& target) {
    const std::wstring directory = DirectoryOf(target);
    const std::wstring base = target.substr(directory.size());
    WIN32_FIND_DATAW found;
    const HANDLE search =
        FindFirstFileW((directory + L"~" + base + TemporaryMark + L"*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
            IsOwnTemporaryName(found.cFileName, base))
            DeleteFileW((directory + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

std::function<void(Platform::SaveEvent)> SaveObserver;

void Observe(Platform::SaveEvent event) {
    if (SaveObserver) SaveObserver(event);
}

// The temporary file's bytes to the disk before it takes the list's place: a crash of the system
// soon after must not leave an empty list. False with the system's error as the last error.
bool FlushTemporary(HANDLE file) {
    if (!FlushFileBuffers(file)) return false;
    Observe(Platform::SaveEvent::TemporaryFlushed);
    return true;
}

}  // namespace

namespace Win32 {

std::wstring DirectoryOf(const std::wstring& path) {
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

// The file that the path leads to through any symbolic links, so that replacing it keeps the links.
// Asked of every existing path, not only of those marked as reparse points: Wine shows a Unix
// symbolic link to a file as a plain file. A path that does not open stays as it is, so a dangling
// link is replaced by the file itself, which is all that can be done without its target.
std::wstring FinalPath(const std::wstring& path) {
    const UniqueHandle target(
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!target.Valid()) return path;
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFinalPathNameByHandleW(target.Get(), final.data(), static_cast<DWORD>(final.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return path;
        if (length < final.size()) {
            final.resize(length);
            return final;
        }
        final.resize(length + 1);
    }
}

}  // namespace Win32

namespace Platform {

// ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers do not name.
constexpr DWORD DiskQuotaExceeded = 1295;

WriteFailure WriteFailureOf(std::uint32_t systemError) {
    switch (systemError) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return WriteFailure::DiskFull;
        case DiskQuotaExceeded:
            return WriteFailure::Quota;
        case ERROR_FILE_TOO_LARGE:
            return WriteFailure::FileSizeLimit;
        case ERROR_WRITE_PROTECT:
            return WriteFailure::ReadOnlyFileSystem;
        case ERROR_ACCESS_DENIED:
            return WriteFailure::Permission;
        case ERROR_CRC:
        case ERROR_SEEK:
        case ERROR_SECTOR_NOT_FOUND:
        case ERROR_WRITE_FAULT:
        case ERROR_READ_FAULT:
        case ERROR_GEN_FAILURE:
        case ERROR_IO_DEVICE:
            return WriteFailure::InputOutput;
        default:
            return WriteFailure::Other;
    }
}

bool ListFilePresent(const std::u16string& path) {
    const std::wstring name = ExtendedPath(Wide(path));
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return !(attributes & FILE_ATTRIBUTE_DIRECTORY);
        if (LeadsToDirectory(name)) return false;
        const UniqueHandle file(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        // A file that is there but may not be read counts as present, as a plain one does: its
        // read then fails, and the close never writes over it.
        return file.Valid() || GetLastError() == ERROR_SHARING_VIOLATION ||
               GetLastError() == ERROR_ACCESS_DENIED;
    }
    if (IsAbsent(GetLastError())) return false;
    // The attributes cannot be read for another reason: look for the one name in its directory.
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(name.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ReadWholeFile(const std::u16string& path, bool* interrupted) {
    const std::wstring name = ExtendedPath(Wide(path));
    const UniqueHandle file(
        CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.Valid()) Fail(FileError::Kind::Open, GetLastError());
    // Only a file on disk is a list (a device or a pipe never is), and none larger than any real
    // list (with the block of a write in place stopped half-way after it).
    if (GetFileType(file.Get()) != FILE_TYPE_DISK)
        Fail(FileError::Kind::Open, ERROR_INVALID_FUNCTION);
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file.Get(), &size) &&
        static_cast<std::uint64_t>(size.QuadPart) > InPlaceWrite::FileSizeLimit)
        Fail(FileError::Kind::Open, ERROR_FILE_TOO_LARGE);
    std::string bytes;
    DWORD error = ERROR_SUCCESS;
    try {
        if (!ReadAll(file.Get(), InPlaceWrite::FileSizeLimit, bytes, error))
            Fail(FileError::Kind::Open, error);
        bool stopped = false;
        const std::string_view list = InPlaceWrite::ListBytes(bytes, stopped);
        if (list.size() > ListFileSizeLimit) Fail(FileError::Kind::Open, ERROR_FILE_TOO_LARGE);
        if (stopped) bytes = std::string(list);
        if (interrupted) *interrupted = stopped;
    } catch (const std::bad_alloc&) {
        Fail(FileError::Kind::Open, ERROR_NOT_ENOUGH_MEMORY);
    }
    return bytes;
}

void ReplaceWholeFile(const std::u16string& path, const std::string& bytes) {
    const std::wstring target = FinalPath(ExtendedPath(Wide(path)));

    // Refuse where the file itself could not be opened for writing with exclusive access
    // (read-only, a directory of that name, held open by another program), as writing it in place
    // would be refused; moving a new file over it might otherwise succeed.
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    bool exists = false;
    {
        // Windows refuses to open a read-only file for writing; say so also where the file system
        // below would let an administrator do it.
        const DWORD current = GetFileAttributesW(target.c_str());
        if (current != INVALID_FILE_ATTRIBUTES && (current & FILE_ATTRIBUTE_READONLY))
            Fail(FileError::Kind::Create, ERROR_ACCESS_DENIED);
        // Read access too: a file that may be written but not read is never written over, as its
        // read would have failed.
        UniqueHandle existing(CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (existing.Valid()) {
            exists = true;
            if (GetFileType(existing.Get()) != FILE_TYPE_DISK)
                Fail(FileError::Kind::Create, ERROR_INVALID_FUNCTION);
            BY_HANDLE_FILE_INFORMATION info;
            if (GetFileInformationByHandle(existing.Get(), &info)) {
                attributes = info.dwFileAttributes &
                             (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
                // A file with other hard links: a new file would take only this name, and the
                // others would keep the old list.
                if (info.nNumberOfLinks > 1) {
                    existing.Reset();
                    if (WriteInPlace(target, bytes)) return;
                    Fail(FileError::Kind::Create, GetLastError());
                }
            }
            if (!attributes) attributes = FILE_ATTRIBUTE_NORMAL;
        } else if (const DWORD refused = GetLastError(); refused != ERROR_FILE_NOT_FOUND) {
            Fail(FileError::Kind::Create, refused);
        }
    }

    RemoveLeftoverTemporaryFiles(target);
    std::wstring temporary;
    DWORD error = ERROR_SUCCESS;
    {
        UniqueHandle file = CreateTemporary(target, temporary, attributes, error);
        if (!file.Valid()) {
            if (exists && WriteInPlace(target, bytes)) return;
            Fail(FileError::Kind::Create, error);
        }
        // A full disk may show only when the data is flushed.
        if (!WriteAll(file.Get(), bytes, error) ||
            (!FlushTemporary(file.Get()) && (error = GetLastError(), true))) {
            file.Reset();
            DeleteFileW(temporary.c_str());
            Fail(FileError::Kind::Write, error);
        }
    }

    // ReplaceFileW keeps what belongs to the file rather than to its bytes (its security, creation
    // time, streams); where there is no file yet, or it cannot be used, the move does the same job.
    bool replaced = exists && ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                                           REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
    if (!replaced) {
        error = GetLastError();
        // When ReplaceFileW could not remove the old file, both are as they were; a move would fail
        // for the same reason (another program holds the file open, or the folder lets the file
        // be written but not removed).
        if (!(exists && error == ERROR_UNABLE_TO_REMOVE_REPLACED)) {
            replaced = MoveFileExW(temporary.c_str(), target.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
            if (!replaced) error = GetLastError();
        }
        if (!replaced) {
            DeleteFileW(temporary.c_str());
            // A folder whose rights let the list be written but not replaced: written in place.
            // Held open by another program, it does not open for that either.
            if (exists &&
                (error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_ACCESS_DENIED) &&
                WriteInPlace(target, bytes))
                return;
            Fail(FileError::Kind::Create, error);
        }
    }
    Observe(SaveEvent::TemporaryMoved);
}

void SetSaveObserver(std::function<void(SaveEvent)> observer) {
    SaveObserver = std::move(observer);
}

}  // namespace Platform
