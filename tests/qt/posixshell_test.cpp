// The POSIX shell port against a stub `xdg-open` first on PATH, which records each address it is
// handed and is slow to start the first time, as a browser started cold is.

#include "platform/posix/shell.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class PosixShellTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        Record = Dir / "opened.txt";
        const fs::path stub = Dir / "xdg-open";
        WriteBytes(stub, "#!/bin/sh\n"
                         "if [ ! -e '" + (Dir / "warm").string() + "' ]; then touch '" + (Dir / "warm").string() +
                             "'; sleep 0.3; fi\n"
                         "printf '%s\\n' \"$1\" >> '" + Record.string() + "'\n");
        fs::permissions(stub, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        SavedPath = path ? path : "";
        setenv("PATH", (Dir.string() + ":" + SavedPath).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", SavedPath.c_str(), 1);
        TempDirTest::TearDown();
    }
    // Waits until the stub has recorded `lines` addresses (or 20 s), then returns the record.
    std::string WaitForRecord(size_t lines) const {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        std::string bytes;
        while (Clock::now() < deadline) {
            bytes = ReadBytes(Record);
            if (static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) >= lines) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return bytes;
    }
    fs::path Record;
    std::string SavedPath;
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

    EXPECT_EQ(WaitForRecord(addresses.size()), expected);
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(PosixShellTest, NoHandlerOnPathIsNotAnError) {
    fs::remove(Dir / "xdg-open");
    setenv("PATH", Dir.c_str(), 1);
    PosixShell shell;
    shell.OpenAddresses({u"https://example.org/"});
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_FALSE(fs::exists(Record));
}

}  // namespace
