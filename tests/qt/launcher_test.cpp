// The address launcher against the stub browser: what a real handler's work looks like to the hold
// (the rule itself is tested on a clock of its own, tests/ports/launchhold_test.cpp), handlers
// that end while a later one is held, presses made before the one before is out, the pipes that
// tie presses together, and what the launcher and a press keep in memory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <iostream>
#include <string>
#include <thread>

#include "app/fakes.h"
#include "os/posix/launcher.h"
#include "search/searchlaunch.h"
#include "handoverfixture.h"

namespace {

class LauncherTest : public HandOverTest {};

// Whether process `pid` is gone or a zombie: "Z" in its stat, "" once reaped.
std::string StateOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) +
                       "/stat");  // its size reads as 0: read it through
    const std::string stat((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const size_t name = stat.rfind(')');
    return name == std::string::npos ? "" : stat.substr(name + 2, 1);
}

// A handler that ends while a later one is held is reaped then, not left a zombie until that hold
// is over. The first launch goes quiet once it has its address and ends 1.2 s later; the second
// keeps the processor busy in user space until the test lets it end (within a hold of 30 s).
TEST_F(LauncherTest, EndedHandlersAreReapedWhileALaterOneIsHeld) {
    setenv("TAMSURIN_TEST_LAUNCHER_LIMITS", "30000 3000", 1);
    Stub.emplace(Dir, Takes::One, Cold::Slow,
                 "[ $n = 1 ] && sleep 1.2 && echo 'first ended' >> \"$record\"\n"
                 "[ $n = 2 ] && while [ -e \"$alive\" ]; do spin 10; done && "
                 "echo 'second spun' >> \"$record\"\n");
    EXPECT_EQ(Open({u"https://a.example/", u"https://b.example/", u"https://c.example/"}, 3, 30),
              "https://a.example/\nhttps://b.example/\nfirst ended\n");
    const pid_t first = Stub->LaunchPid(1);
    ASSERT_GT(first, 0);
    ASSERT_NE(StateOf(getpid()), "");
    // The second launch is still held: the first, ended, must not wait for that to be reaped.
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    while (StateOf(first) != "" && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(StateOf(first), "") << "the first handler is left a zombie";
    EXPECT_EQ(ReadBytes(Stub->Record), "https://a.example/\nhttps://b.example/\nfirst ended\n")
        << "the busy second launch was not held";
    fs::remove(Dir / "alive");  // the second handler ends
    EXPECT_EQ(
        Stub->WaitForRecord(5, 30),
        "https://a.example/\nhttps://b.example/\nfirst ended\nsecond spun\nhttps://c.example/\n");
}

// What counts as the handler still working: its processor time in the kernel as well as in user
// space (a browser starting reads and maps files), and work that starts again after a pause
// shorter than the quiet the hold waits for. The quiet is 0.3 s here.
TEST_F(LauncherTest, KernelWorkAndWorkAfterAPauseHoldTheNextLaunch) {
    struct Row {
        const char* Name;
        const char* After;  // the first handler's work, its end recorded
        size_t Lines;       // what the stub records in all
    };
    const Row rows[] = {
        // dd spends its time in the kernel (reading /dev/zero), next to none in user space; it is
        // the handler itself (exec), as a browser is, and its end is the handler's.
        {"busy in the kernel",
         "[ $n = 1 ] && exec dd if=/dev/zero of=/dev/null bs=16M count=400 2>/dev/null\n", 2},
        // Busy, 0.2 s asleep, busy again: the quiet starts over when the handler wakes.
        {"busy again after a pause",
         "[ $n = 1 ] && spin 30 && sleep 0.2 && spin 60 && echo 'worked again' >> \"$record\" && "
         "exec >/dev/null 2>&1 && while [ -e \"$alive\" ]; do sleep 0.1; done\n",
         3},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        setenv("TAMSURIN_TEST_LAUNCHER_LIMITS", "30000 3000 300", 1);
        Stub.emplace(Dir / std::to_string(n++), Takes::One, Cold::Stays, row.After);
        std::string expected;
        const std::vector<std::u16string> addresses = Numbered(2, expected);
        const std::string record = Open(addresses, row.Lines, 40);
        const pid_t first = Stub->LaunchPid(1);
        ASSERT_GT(first, 0);
        if (std::string(row.Name) == "busy in the kernel") {
            // The second address came only once dd had ended (or was ending: a zombie).
            const std::string state = StateOf(first);
            EXPECT_TRUE(state == "" || state == "Z") << "dd still running: " << state;
            EXPECT_EQ(record, expected);
        } else {
            const size_t newline = expected.find('\n');
            EXPECT_EQ(record, expected.substr(0, newline + 1) + "worked again\n" +
                                  expected.substr(newline + 1));
        }
        Stub.reset();
    }
}

// One launch is held no longer than the bound of one hold, however much of the press's allowance
// the launches before it left unused. Here three handlers end at once and leave some 10 s of it
// (1 s, and 3 s for each launch after the first); the fourth stays and never settles (settling is
// set beyond the test's length): the fifth address goes out 1 s after it, not 10 s.
TEST_F(LauncherTest, OneLaunchIsHeldNoLongerThanTheBoundOfOneHold) {
    setenv("TAMSURIN_TEST_LAUNCHER_LIMITS", "1000 3000 60000", 1);
    Stub.emplace(Dir, Takes::One, Cold::Slow,
                 "[ $n = 4 ] && exec >/dev/null 2>&1 && "
                 "while [ -e \"$alive\" ]; do sleep 0.1; done\n");
    std::string expected;
    const std::vector<std::u16string> addresses = Numbered(5, expected);
    const std::string fourth = Open(addresses, 4, 30);
    ASSERT_EQ(std::count(fourth.begin(), fourth.end(), '\n'), 4) << fourth;
    EXPECT_EQ(Stub->WaitForRecord(5, 6), expected) << "the fourth launch was held past its bound";
}

// Presses made one after another, each before the one before is out, to a browser that takes its
// first address late: every press's addresses follow the press before's, in order.
TEST_F(LauncherTest, APressWaitsForThePressBefore) {
    Stub.emplace(Dir, Takes::One, Cold::Slow);
    AddressHandOver shell(TestLaunchers());
    std::string expected;
    for (int press = 0; press < 5; ++press) {
        const std::string query = "&press=" + std::to_string(press);
        std::string ignored;
        const std::vector<std::u16string> prefixes = Numbered(3, ignored);
        for (int i = 0; i < 3; ++i)
            expected += Utf::EncodeUtf8(prefixes[static_cast<size_t>(i)]) + query + "\n";
        shell.OpenAddresses(prefixes, query);
    }
    EXPECT_EQ(Stub->WaitForRecord(15, 60), expected);
}

// The descriptors of one launcher, as what each refers to ("pipe:[N]", a path, ...).
std::vector<std::string> DescriptorsOf(pid_t pid) {
    std::vector<std::string> targets;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error))
        targets.push_back(fs::read_symlink(entry.path(), error).string());
    return targets;
}

std::string PipeName(int fd) {
    struct stat info {};
    fstat(fd, &info);
    return "pipe:[" + std::to_string(info.st_ino) + "]";
}

// The launcher is given the pipe of the press before (3) and its own (4). Once the press before has
// ended it lets go of that pipe; its own it holds until it ends, for the next press to wait on.
// Neither reaches a handler.
TEST_F(LauncherTest, TheLauncherLetsGoOfThePressBeforeAndHandsNoPipeOn) {
    Stub.emplace(Dir, Takes::One);
    setenv("TAMSURIN_STUB_FDS", "3 4", 1);
    int input[2], before[2], own[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(before, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(own, O_CLOEXEC), 0);
    const pid_t launcher = fork();
    if (launcher == 0) {
        const int in = fcntl(input[0], F_DUPFD, 10), previous = fcntl(before[0], F_DUPFD, 10),
                  mine = fcntl(own[1], F_DUPFD, 10);
        dup2(in, STDIN_FILENO);
        dup2(previous, 3);
        dup2(mine, 4);
        close_range(5, ~0U, 0);
        execl(TAMSURIN_LAUNCHER, LauncherName, static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(launcher, 0);
    const std::string previousPipe = PipeName(before[1]), ownPipe = PipeName(own[0]);
    close(input[0]);
    close(before[0]);
    close(own[1]);
    const std::string press = std::string("q=1") + '\0' + "https://a.example/?" + '\0';
    ASSERT_EQ(write(input[1], press.data(), press.size()), static_cast<ssize_t>(press.size()));
    close(before[1]);  // the press before is over
    // The input stays open: the launcher waits for more, past its launch and the hold.
    EXPECT_EQ(Stub->WaitForRecord(1), "https://a.example/?q=1\n");
    const std::vector<std::string> held = DescriptorsOf(launcher);
    EXPECT_EQ(std::count(held.begin(), held.end(), previousPipe), 0)
        << "the launcher still holds the pipe of the press before";
    EXPECT_EQ(std::count(held.begin(), held.end(), ownPipe), 1);
    close(input[1]);
    int status = 0;
    ASSERT_EQ(waitpid(launcher, &status, 0), launcher);
    char byte;
    EXPECT_EQ(read(own[0], &byte, 1), 0);  // its end, which the next press waits for, is closed
    close(own[0]);
    unsetenv("TAMSURIN_STUB_FDS");
    const std::string inherited = "fd3 closed\nfd4 closed\n";
    EXPECT_EQ(ReadBytes(Stub->Inherited).substr(0, inherited.size()), inherited);
}

long MemoryKiB(const std::string& file, const char* field) {
    std::ifstream status(file);
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return -1;
}

// The launcher takes its input a field at a time: however much it is given, it holds one address.
// Empty fields are passed over, and so is one longer than an argument may be.
TEST_F(LauncherTest, TheLauncherHoldsOneAddressAtATimeWhateverItsInput) {
    Stub.emplace(Dir, Takes::One);
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const pid_t launcher = fork();
    if (launcher == 0) {
        dup2(input[0], STDIN_FILENO);
        close_range(3, ~0U, 0);
        execl(TAMSURIN_LAUNCHER, LauncherName, static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(launcher, 0);
    close(input[0]);
    std::thread writer([&] {
        auto write_all = [&](const std::string& bytes) {
            for (size_t done = 0; done < bytes.size();) {
                const ssize_t n = write(input[1], bytes.data() + done, bytes.size() - done);
                if (n <= 0) return;
                done += static_cast<size_t>(n);
            }
        };
        write_all(std::string("q=1", 4));  // the query and its NUL
        const std::string zeros(1 << 20, '\0');
        for (int i = 0; i < 128; ++i) write_all(zeros);  // 128 MiB of empty prefixes
        const std::string letters(1 << 20, 'a');
        for (int i = 0; i < 8; ++i) write_all(letters);  // one prefix of 8 MiB
        write_all(std::string("\0https://a.example/?\0", 21));
        // The input stays open: the launcher waits for more, and its peak can be read meanwhile.
    });
    writer.join();
    EXPECT_EQ(Stub->WaitForRecord(1), "https://a.example/?q=1\n");
    // The peak of the program it became (what the process had before its exec would be counted
    // too by the peak that wait4 reports).
    const long peak = MemoryKiB("/proc/" + std::to_string(launcher) + "/status", "VmHWM:");
    close(input[1]);
    int status = 0;
    ASSERT_EQ(waitpid(launcher, &status, 0), launcher);
    EXPECT_EQ(ReadBytes(Stub->Launches), "1\n");
    std::cout << "the launcher's peak memory after 136 MiB of input: " << peak / 1024 << " MiB\n";
    // The sanitizers' own memory and the libraries are most of it; 136 MiB of input is not.
    ASSERT_GT(peak, 0);
    EXPECT_LT(peak, 100 * 1024);
}

// One press of a long text to many services: the query is held once, not once per service. (A
// press of 1,000 services and a 14,000-character text would otherwise take some 400 MB.)
TEST_F(LauncherTest, APressHoldsItsQueryOnceWhateverTheNumberOfServices) {
    Log log;
    FakeMemo memo(log);
    FakeList list(log);
    // 27,900 bytes encoded, within one address: made for every service first, the addresses alone
    // would take 27 MiB.
    memo.Value = std::u16string(3100, u'検');
    for (int i = 0; i < 1000; ++i)
        list.Rows.push_back(
            {u"https://s" + Utf::DecodeUtf8Lenient(std::to_string(i)) + u".example/?q=", true});
    AddressHandOver shell({"/bin/true"});  // the launcher takes nothing: only the press is measured
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";  // the peak starts again from here
    }
    const long before = MemoryKiB("/proc/self/status", "VmRSS:");
    EXPECT_FALSE(LaunchSearch(memo, list, shell));
    const long peak = MemoryKiB("/proc/self/status", "VmHWM:");
    ASSERT_GT(before, 0);
    std::cout << "a press of 1,000 services and 3,100 characters took " << (peak - before) / 1024
              << " MiB at its peak\n";
    EXPECT_LT(peak - before, 8 * 1024);
}

}  // namespace
