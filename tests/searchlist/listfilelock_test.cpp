// The list's lock as the close takes it, on any platform: a close waits for another one under
// way, and one never let go fails the close.

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "ports/files.h"
#include "searchlist/listwindow.h"
#include "searchlist/searchlist.h"
#include "testsupport.h"

namespace {

class ListFileLock : public TempDirTest {};

// Windows calls the lock wait's pump only while the waiting thread has a message pending (the
// window's thread always may): one for the pump to find. Elsewhere it is called at every try.
void MessageForTheLocksWait() {
#ifdef _WIN32
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // gives the thread its message queue
    PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
#endif
}

// Two windows closing at one moment (a log-off). The first one's close is under way, holding the
// lock from its read to its write; the second waits for it, then carries its own change into what
// the first one wrote. Without the wait it would read the file as both read it at start, write its
// whole list, and the first close's write would then replace that.
TEST_F(ListFileLock, CloseWaitsForAnotherCloseUnderWay) {
    WriteBytes(Dir / "search.lst", Mark + "a\r\nb\r\n");
    Window second;
    second.Open(ListPath());
    second.List.Entries[1].Ticked = false;  // unticks b
    std::optional<Platform::ListFileLock> first(std::in_place, ListPath());
    // The lock's wait calls the pump when it finds the lock held: the second close is then seen
    // waiting, not guessed to be from a sleep.
    std::promise<void> waiting;
    Platform::SetListFileLockPump([&waiting] {
        waiting.set_value();
        return false;  // once: the rest of the wait only waits
    });
    std::thread closing([&] {
        MessageForTheLocksWait();
        second.Close(ListPath());
    });
    const bool seen =
        waiting.get_future().wait_for(std::chrono::seconds(Platform::ListFileLockWaitSeconds)) ==
        std::future_status::ready;
    WriteBytes(Dir / "search.lst", Mark + "#a\r\nb\r\n");  // the first window's write: unticks a
    first.reset();
    closing.join();
    Platform::SetListFileLockPump(nullptr);
    EXPECT_TRUE(seen) << "the second close never waited for the lock";
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), Mark + "#a\r\n#b\r\n");
}

// A lock that is never let go (a hung process) holds a close back for a while, and then the close
// fails as a write does, saying who holds it: it never writes without the lock.
TEST_F(ListFileLock, LockNeverLetGoFailsTheCloseAndWritesNothing) {
    const auto bound = std::chrono::milliseconds(600);
    Platform::SetListFileLockWait(bound);
    struct Restore {
        ~Restore() {
            Platform::SetListFileLockWait(std::chrono::seconds(Platform::ListFileLockWaitSeconds));
        }
    } restore;
    WriteBytes(Dir / "search.lst", Mark + "a\r\n");
    Window window;
    window.Open(ListPath());
    // Held by another thread: on Windows the thread that holds the lock may take it again at once.
    std::promise<void> taken;
    std::promise<void> done;
    std::thread holder([&] {
        const Platform::ListFileLock stuck(ListPath());
        taken.set_value();
        done.get_future().wait();
    });
    taken.get_future().wait();
    const std::string other = Mark + "x\r\n";  // what the holder may yet write
    WriteBytes(Dir / "search.lst", other);
    window.List.Entries[0].Ticked = false;
    const auto start = std::chrono::steady_clock::now();
    const std::u16string message = FailureOf([&] { window.Close(ListPath()); });
    const auto waited = std::chrono::steady_clock::now() - start;
    done.set_value();
    holder.join();
    EXPECT_EQ(message, u"ファイル \"" + ListPath() +
                           u"\" を保存できません。ほかのプログラムがこのファイルを使用中で、10 "
                           u"秒待っても使えるようになりませんでした");
    EXPECT_GE(waited, bound - std::chrono::milliseconds(50));
    EXPECT_LT(waited, bound + std::chrono::seconds(5));
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), other);
    // Let go, the close carries the change.
    window.List.Entries[0].Ticked = false;
    window.Close(ListPath());
    EXPECT_EQ(ReadBytes(Dir / "search.lst"), other);  // "a" is no longer in the file: nothing moves
}

}  // namespace
