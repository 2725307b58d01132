// The POSIX shell port against a stub `xdg-open` first on PATH, which records each address it is
// handed and is slow to start the first time, as a browser started cold is.

#include "platform/posix/shell.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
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
    EXPECT_LT(took, std::chrono::milliseconds(50));
    // Nothing of ours is left to reap: the helper belongs to init.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    EXPECT_EQ(Stub->WaitForRecord(addresses.size()), expected);
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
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
