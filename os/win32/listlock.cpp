// The list file's lock on Windows: named mutexes of the session, one for the folder and one for
// the file, named after what the path leads to by identity.
#include "ports/files.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>

#include "os/win32/lockwait.h"
#include "os/win32/native.h"
#include "os/win32/paths.h"

using Win32::UniqueHandle;

namespace {

using Clock = std::chrono::steady_clock;

// The deadline of the wait for a list's lock under way on this thread, if any. A lock taken from a
// message answered during that wait (the session's end, joining a close that waits) waits no
// longer than it: the two are one bounded wait, not one after the other.
thread_local const Clock::time_point* WaitUnderWay = nullptr;
// How many LockWaitAnswersSentOnly live on this thread.
thread_local int SentOnly = 0;

[[noreturn]] void Fail(Platform::FileError::Kind kind, DWORD error) {
    throw Platform::FileError{kind, Win32::ErrorText(error)};
}

// What the entry at `path` is, whatever the spelling that leads to it: its volume's serial number
// and its file ID, in hexadecimal. False with the system's error when it does not open.
bool Identity(const std::wstring& path, std::wstring& identity) {
    const UniqueHandle entry(
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!entry.Valid() || !GetFileInformationByHandle(entry.Get(), &info)) return false;
    wchar_t text[32];
    swprintf(text, 32, L"%08lX.%08lX%08lX", static_cast<unsigned long>(info.dwVolumeSerialNumber),
             static_cast<unsigned long>(info.nFileIndexHigh),
             static_cast<unsigned long>(info.nFileIndexLow));
    identity = text;
    return true;
}

// An owned mutex, let go and closed when it goes out of scope.
class MutexHandle {
  public:
    MutexHandle() = default;
    explicit MutexHandle(HANDLE mutex) : Mutex(mutex) {}
    MutexHandle(MutexHandle&& other) noexcept : Mutex(other.Release()) {}
    MutexHandle& operator=(MutexHandle&& other) noexcept {
        Reset();
        Mutex = other.Release();
        return *this;
    }
    ~MutexHandle() { Reset(); }
    bool Valid() const { return Mutex != nullptr; }
    HANDLE Release() {
        const HANDLE mutex = Mutex;
        Mutex = nullptr;
        return mutex;
    }
    void Reset() {
        if (!Mutex) return;
        ReleaseMutex(Mutex);
        CloseHandle(Mutex);
        Mutex = nullptr;
    }

  private:
    HANDLE Mutex = nullptr;
};

// Takes the session's mutex of that name by the deadline. While it waits, the thread's windows are
// kept answering through the pump (MsgWaitForMultipleObjects wakes for their messages too), or,
// under LockWaitAnswersSentOnly, only their sent messages are. An abandoned lock is taken over:
// its holder ended without letting go, and will not now.
MutexHandle TakeMutex(const std::wstring& name, Clock::time_point deadline, bool& pumping) {
    const HANDLE mutex =
        CreateMutexW(nullptr, FALSE, (L"Local\\Tamsurin.ListFile." + name).c_str());
    if (!mutex) Fail(Platform::FileError::Kind::Create, GetLastError());
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const DWORD wait = static_cast<DWORD>(std::max<long long>(0, left.count()));
        const bool sentOnly = SentOnly > 0;
        const DWORD waited = pumping ? MsgWaitForMultipleObjectsEx(
                                           1, &mutex, wait, sentOnly ? QS_SENDMESSAGE : QS_ALLINPUT,
                                           MWMO_INPUTAVAILABLE)
                                     : WaitForSingleObject(mutex, wait);
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED_0) return MutexHandle(mutex);
        if (pumping && waited == WAIT_OBJECT_0 + 1) {
            if (sentOnly) {
                MSG message;  // delivers the sent ones, takes nothing from the queue
                PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            } else {
                pumping = Platform::PumpWhileWaitingForLock();
            }
            continue;
        }
        const DWORD error = waited == WAIT_TIMEOUT ? WAIT_TIMEOUT : GetLastError();
        CloseHandle(mutex);
        if (waited == WAIT_TIMEOUT)
            throw Platform::FileError{Platform::FileError::Kind::Busy, Win32::ErrorText(error)};
        Fail(Platform::FileError::Kind::Create, error);
    }
}

}  // namespace

namespace Platform {

// Named mutexes of the session, named after what the path leads to by identity (volume and file
// ID), not by any spelling of it: first the folder (the list not there yet, every name in that
// folder), then the file itself (its hard links in other folders). Not a lock on the file: the file
// is replaced at each write, and a lock on the old one would not hold back a process that opens the
// new one. Whoever takes the file's mutex checks that the path still leads to that file, and takes
// the new one's otherwise.
// Members in the order of the taking: the file's mutex is let go first.
struct ListFileLock::Locks {
    MutexHandle Folder;
    MutexHandle File;
};

ListFileLock::ListFileLock(const std::u16string& path) : Taken(std::make_unique<Locks>()) {
    const std::wstring target = Win32::FinalPath(Win32::ExtendedPath(Win32::Wide(path)));
    Clock::time_point deadline = Clock::now() + ListFileLockWait();
    if (WaitUnderWay) deadline = std::min(deadline, *WaitUnderWay);
    struct Restore {
        const Clock::time_point* Outer;
        ~Restore() { WaitUnderWay = Outer; }
    } const restore{WaitUnderWay};
    WaitUnderWay = &deadline;
    bool pumping = ListFileLockPumpSet();
    std::wstring folderIdentity;
    // A drive's root keeps its separator ("E:\"; "E:" would be the drive's current folder).
    if (!Identity(Win32::DirectoryOf(target), folderIdentity))
        Fail(FileError::Kind::Create, GetLastError());
    MutexHandle folder = TakeMutex(L"Folder." + folderIdentity, deadline, pumping);
    MutexHandle file;
    for (std::wstring fileIdentity; Identity(target, fileIdentity);) {
        file = TakeMutex(L"File." + fileIdentity, deadline, pumping);
        std::wstring now;
        if (Identity(target, now) && now == fileIdentity) break;
        file.Reset();
    }
    Taken->Folder = std::move(folder);
    Taken->File = std::move(file);
}

ListFileLock::~ListFileLock() = default;

}  // namespace Platform

namespace Win32 {

LockWaitAnswersSentOnly::LockWaitAnswersSentOnly() { ++SentOnly; }
LockWaitAnswersSentOnly::~LockWaitAnswersSentOnly() { --SentOnly; }

}  // namespace Win32
