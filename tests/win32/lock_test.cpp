// The list file's lock under the system (Wine in CI): one lock for every spelling and every name of
// one file, a list not there yet, a list at a drive's root.

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "os_support.h"
#include "ports/files.h"

namespace {

// How long taking the lock on `second` waits while another thread holds `first`, let go after
// 300 ms; `meanwhile` runs once the lock on `first` is held. (The thread that holds the lock could
// take it again at once.)
long long LockWaitMs(const std::u16string& first, const std::u16string& second,
                     const std::function<void()>& meanwhile = {}) {
    HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        const Platform::ListFileLock held(first);
        SetEvent(taken);
        WaitForSingleObject(release, INFINITE);
    });
    WaitForSingleObject(taken, INFINITE);
    if (meanwhile) meanwhile();
    std::thread waiter;
    const ULONGLONG start = GetTickCount64();
    ULONGLONG got = 0;
    waiter = std::thread([&] {
        const Platform::ListFileLock waiting(second);
        got = GetTickCount64();
    });
    Sleep(300);
    SetEvent(release);
    holder.join();
    waiter.join();
    CloseHandle(taken);
    CloseHandle(release);
    return static_cast<long long>(got - start);
}

class Win32Lock : public TempDirTest {
  protected:
    std::wstring Path(const std::wstring& name) const { return Dir.wstring() + L"\\" + name; }
    std::wstring List() const { return Path(L"search.lst"); }
};

// One file, one lock: the path in another letter case, or through a folder spelled otherwise, is
// the same list, and so is a hard link to it in another folder; a list not there yet is covered by
// its folder's lock, and one made meanwhile takes the same turns.
TEST_F(Win32Lock, LockFollowsTheFileWhateverTheSpellingOfItsPath) {
    std::wstring upper = List();
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    ASSERT_NE(upper, List());
    EXPECT_GE(LockWaitMs(U16(List()), U16(upper)), 250);  // not there yet
    WriteBytes(List(), "a\r\n");
    EXPECT_GE(LockWaitMs(U16(List()), U16(upper)), 250);
    EXPECT_GE(LockWaitMs(U16(Path(L"sub\\..\\search.lst")), U16(upper)), 250);
    ASSERT_TRUE(CreateDirectoryW(Path(L"other").c_str(), nullptr));
    ASSERT_TRUE(CreateHardLinkW(Path(L"other\\search.lst").c_str(), List().c_str(), nullptr))
        << GetLastError();
    EXPECT_GE(LockWaitMs(U16(List()), U16(Path(L"other\\search.lst"))), 250) << "a hard link";
    EXPECT_GE(LockWaitMs(U16(Path(L"other\\search.lst")), U16(upper)), 250) << "a hard link";
    ASSERT_TRUE(CreateDirectoryW(Path(L"third").c_str(), nullptr));
    EXPECT_LT(LockWaitMs(U16(List()), U16(Path(L"third\\search.lst"))), 250);
}

// A holder that ended without letting go (a program killed while it saved, here a thread that
// ended holding both of the lock's mutexes): its lock is taken over at once, not waited for in
// vain and then refused.
TEST_F(Win32Lock, ALockWhoseHolderEndedWithoutLettingGoIsTakenOver) {
    for (const bool listThere : {false, true}) {
        SCOPED_TRACE(listThere ? "the list there" : "no list yet");
        if (listThere) WriteBytes(List(), "a\r\n");
        Platform::SetListFileLockWait(std::chrono::milliseconds(3000));
        std::unique_ptr<Platform::ListFileLock> abandoned;
        std::thread([&] {
            abandoned = std::make_unique<Platform::ListFileLock>(U16(List()));
        }).join();
        const ULONGLONG start = GetTickCount64();
        EXPECT_NO_THROW(Platform::ListFileLock taken(U16(List())));
        EXPECT_LT(GetTickCount64() - start, 2000u) << "waited for a holder that is gone";
        Platform::SetListFileLockWait(std::chrono::seconds(Platform::ListFileLockWaitSeconds));
    }
}

// A list at a drive's root (a drive letter that drive_root.sh maps to a scratch folder): every
// spelling of it takes one lock, whether the list is there or not; a window that makes the list
// and one that then finds it take turns.
TEST(Win32DriveRoot, OneLockWhateverTheSpellingAndWhetherTheListIsThere) {
    const std::wstring drive = ScriptSetting(L"TAMSURIN_DRIVE");
    const std::wstring folder = ScriptSetting(L"TAMSURIN_DRIVE_FOLDER");
    if (drive.empty() || folder.empty()) GTEST_SKIP() << "run by drive_root.sh";
    const std::wstring list = drive + L"\\search.lst";
    const auto make = [&] { WriteBytes(list, "a\r\n"); };
    EXPECT_GE(LockWaitMs(U16(list), U16(list)), 250) << "not there yet";
    EXPECT_GE(LockWaitMs(U16(list), U16(list), make), 250) << "made while the lock is held";
    EXPECT_GE(LockWaitMs(U16(list), U16(L"\\\\?\\" + list)), 250) << "the extended spelling";
    EXPECT_GE(LockWaitMs(U16(folder + L"\\search.lst"), U16(list)), 250)
        << "through the folder itself";
    DeleteFileW(list.c_str());
    EXPECT_GE(LockWaitMs(U16(L"\\\\?\\" + list), U16(list), make), 250)
        << "made, spelled otherwise";
}

}  // namespace
