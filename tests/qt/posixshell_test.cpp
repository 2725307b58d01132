// The POSIX shell port against a stub `xdg-open` first on PATH, which records each address it is
// handed and is slow to start the first time, as a browser started cold is.

#include "os/posix/shell.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <iostream>
#include <optional>

#include "stubhandler.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class PosixShellTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        Stub.emplace(Dir);
    }
    void TearDown() override {
        Stub.reset();
        TempDirTest::TearDown();
    }
    std::optional<StubHandler> Stub;
};

TEST_F(PosixShellTest, AddressesReachTheHandlerInOrderWithoutWaitingOrZombies) {
    std::vector<std::u16string> addresses;
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        addresses.push_back(u"https://example.org/?q=" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
                            u"検索" + Utf::DecodeUtf8Lenient(std::to_string(i)));
        expected += "https://example.org/?q=" + std::string(1, static_cast<char>('a' + i % 26)) + "検索" +
                    std::to_string(i) + "\n";
    }
    // Quoting, blanks and shell syntax reach the handler as one argument, untouched.
    addresses.push_back(u"x=$(touch pwned) 'a b' \"c\";|&*");
    expected += "x=$(touch pwned) 'a b' \"c\";|&*\n";

    PosixShell shell;
    const auto start = Clock::now();
    shell.OpenAddresses(addresses);
    const auto took = Clock::now() - start;
    // The first handler alone sleeps 300 ms: returning well before means nothing waited for it.
    EXPECT_LT(took, std::chrono::milliseconds(150));
    // Nothing of ours is left to reap: the helper belongs to init.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    EXPECT_EQ(Stub->WaitForRecord(addresses.size()), expected);
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

// A browser that was not running: xdg-open starts it in the foreground and stays until it quits.
// The addresses after it still go out, in order, within a few seconds, and the caller waits for none.
TEST_F(PosixShellTest, AHandlerThatStaysHoldsBackNothingForLong) {
    Stub.emplace(Dir, StubHandler::Cold::Stays);
    const std::vector<std::u16string> addresses = {u"https://a.example/?q=x", u"https://b.example/?q=x",
                                                   u"https://c.example/?q=x", u"https://a.example/?q=x"};
    PosixShell shell;
    const auto start = Clock::now();
    shell.OpenAddresses(addresses);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(150));
    const std::string record = Stub->WaitForRecord(addresses.size(), 10);
    const auto took = Clock::now() - start;
    EXPECT_EQ(record, "https://a.example/?q=x\nhttps://b.example/?q=x\nhttps://c.example/?q=x\n"
                      "https://a.example/?q=x\n");
    EXPECT_LT(took, std::chrono::seconds(5));
    std::cout << "four addresses behind a handler that stays: "
              << std::chrono::duration<double>(took).count() << " s\n";
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

// Whatever the program holds (descriptors without close-on-exec, a blocked or an ignored signal)
// stays out of the handler, and so out of the browser: every descriptor above 2, the lowest free
// one, 50 and the highest the process may have alike.
TEST_F(PosixShellTest, TheHandlerInheritsNoDescriptorAndNoSignalStateOfOurs) {
    const int file = open(Dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(file, 0);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // The shell that runs the stub reads its script through descriptor 10: not one of ours.
    int lowest = fcntl(file, F_DUPFD, 3);
    if (lowest == 10) lowest = fcntl(file, F_DUPFD, 11);
    const int highest = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20)) - 1;
    ASSERT_GE(lowest, 3);
    ASSERT_EQ(dup2(file, 50), 50);
    ASSERT_EQ(dup2(file, highest), highest);
    close(file);
    const std::string planted = std::to_string(lowest) + " 50 " + std::to_string(highest);
    setenv("TAMSURIN_STUB_FDS", planted.c_str(), 1);
    sigset_t blocked, saved;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGTERM);
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &blocked, &saved), 0);
    const auto savedUsr2 = signal(SIGUSR2, SIG_IGN);
    const auto savedPipe = signal(SIGPIPE, SIG_IGN);

    PosixShell shell;
    shell.OpenAddresses({u"https://example.org/"});

    sigprocmask(SIG_SETMASK, &saved, nullptr);
    signal(SIGUSR2, savedUsr2);
    signal(SIGPIPE, savedPipe);
    unsetenv("TAMSURIN_STUB_FDS");
    close(lowest);
    close(50);
    close(highest);
    ASSERT_EQ(Stub->WaitForRecord(1), "https://example.org/\n");
    EXPECT_EQ(ReadBytes(Stub->Inherited), "fd" + std::to_string(lowest) + " closed\nfd50 closed\nfd" +
                                              std::to_string(highest) +
                                              " closed\nSigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST_F(PosixShellTest, NoHandlerOnPathIsNotAnError) {
    fs::remove(Dir / "xdg-open");
    const std::string path = std::getenv("PATH");
    setenv("PATH", Dir.c_str(), 1);
    PosixShell shell;
    shell.OpenAddresses({u"https://example.org/"});
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(fs::exists(Stub->Record));
}

}  // namespace
