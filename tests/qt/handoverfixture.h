#pragma once
// The POSIX shell port's tests: a stub browser of the test's own as the default handler
// (stubhandler.h), and the program's own launcher, or its build whose bounds a test may shorten.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "os/posix/handover.h"
#include "stubhandler.h"
#include "testsupport.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Takes = StubHandler::Takes;
using Cold = StubHandler::Cold;

// The launcher a test starts: the program's own, or where the test shortens its bounds
// (TAMSURIN_TEST_LAUNCHER_LIMITS="hold per-launch [quiet]" in ms) the same program built to read
// them.
inline std::vector<std::string> TestLaunchers() {
    return {std::getenv("TAMSURIN_TEST_LAUNCHER_LIMITS") ? TAMSURIN_TEST_LAUNCHER
                                                         : TAMSURIN_LAUNCHER};
}

class HandOverTest : public TempDirTest {
  protected:
    void TearDown() override {
        Stub.reset();
        unsetenv("TAMSURIN_TEST_LAUNCHER_LIMITS");
        TempDirTest::TearDown();
    }
    // Opens the addresses (each prefix followed by `query`) through `shell`, checks that the call
    // returned before any handler had taken its address and left nothing to reap, and returns what
    // the stub recorded once `lines` addresses have arrived.
    std::string Open(AddressHandOver& shell, const std::vector<std::u16string>& prefixes,
                     const std::string& query, size_t lines, int seconds = 20) {
        const auto start = Clock::now();
        Stub->HoldBack();
        shell.OpenAddresses(prefixes, query);
        EXPECT_EQ(ReadBytes(Stub->Record), "") << "the press waited for a handler";
        Stub->LetGo();
        // Nothing of ours is left to reap: the launcher belongs to init.
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
        std::string record = Stub->WaitForRecord(lines, seconds);
        Took = Clock::now() - start;
        return record;
    }
    std::string Open(const std::vector<std::u16string>& addresses, size_t lines, int seconds = 20) {
        AddressHandOver shell(TestLaunchers());
        return Open(shell, addresses, "", lines, seconds);
    }
    std::optional<StubHandler> Stub;
    Clock::duration Took{};
};

// `count` addresses, each a prefix of its own; `expected` gets each, `query` behind it, a line
// each.
inline std::vector<std::u16string> Numbered(int count, std::string& expected,
                                            const std::string& query = "") {
    std::vector<std::u16string> addresses;
    for (int i = 0; i < count; ++i) {
        addresses.push_back(u"https://example.org/?q=" +
                            std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u"検索" +
                            Utf::DecodeUtf8Lenient(std::to_string(i)));
        expected += "https://example.org/?q=" + std::string(1, static_cast<char>('a' + i % 26)) +
                    "検索" + std::to_string(i) + query + "\n";
    }
    return addresses;
}
