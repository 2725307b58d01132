// The POSIX shell port against a stub browser made the default handler through a private XDG setup
// (stubhandler.h): what reaches the handler, and what it inherits.

#include "os/posix/handover.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "handoverfixture.h"
#include "os/posix/launcher.h"

namespace {

// A handler whose desktop entry takes many URLs gets them all in one launch, in order: one
// hand-over, nothing to overtake. Quoting, blanks and shell syntax reach it as one argument each.
TEST_F(HandOverTest, AHandlerThatTakesManyGetsEveryAddressInOneLaunch) {
    Stub.emplace(Dir, Takes::Many);
    AddressHandOver shell(TestLaunchers());
    const std::string query = "+%E6%A4%9C";  // behind every prefix
    std::string expected;
    std::vector<std::u16string> prefixes = Numbered(100, expected, query);
    prefixes.push_back(u"http://x.example/$(touch pwned) 'a b' \"c\";|&*");
    expected += "http://x.example/$(touch pwned) 'a b' \"c\";|&*" + query + "\n";
    EXPECT_EQ(Open(shell, prefixes, query, prefixes.size()), expected);
    EXPECT_EQ(ReadBytes(Stub->Launches), "101\n");
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

// Presses in a row leave the window's process with the descriptors it had: the pipe to each
// press's launcher and whatever the press opened go with it (a window open all day is pressed
// thousands of times).
TEST_F(HandOverTest, PressesInARowLeaveTheWindowsDescriptorsAsTheyWere) {
    const auto openDescriptors = [] {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
        return count;
    };
    Stub.emplace(Dir, Takes::Many);
    AddressHandOver shell(TestLaunchers());
    std::string expected;
    std::vector<std::u16string> prefixes = Numbered(2, expected);
    EXPECT_EQ(Open(shell, prefixes, "", 2), expected);  // the first press sets up what stays
    const size_t before = openDescriptors();
    std::string all = expected;
    for (int press = 0; press < 11; ++press) {
        shell.OpenAddresses(prefixes, "");
        all += expected;
    }
    EXPECT_EQ(Stub->WaitForRecord(2 * 12, 60), all);
    EXPECT_EQ(openDescriptors(), before);
}

// A handler that takes one URL gets one launch per address, each held until the one before has
// ended: the first launch takes its address late and the later ones would overtake it otherwise.
TEST_F(HandOverTest, AHandlerThatTakesOneGetsHeldLaunchesInOrder) {
    Stub.emplace(Dir, Takes::One);
    std::string expected;
    const std::vector<std::u16string> addresses = Numbered(8, expected);
    EXPECT_EQ(Open(addresses, addresses.size()), expected);
    EXPECT_EQ(ReadBytes(Stub->Launches), "1\n1\n1\n1\n1\n1\n1\n1\n");
}

// A doubled percent sign in the Exec line is a percent sign: "%%U" is no field for many URLs, and
// the handler takes one address a launch, each held until it has taken it. The first launch is the
// browser started cold and stays; it is given longer to settle than the test waits, so the second
// address may go out only once it has ended.
TEST_F(HandOverTest, ADoubledPercentSignInTheExecLineIsNoFieldCode) {
    setenv("TAMSURIN_TEST_LAUNCHER_LIMITS", "20000 3000 10000", 1);
    Stub.emplace(Dir, Takes::OneAfterPercentU, Cold::Stays);
    const std::vector<std::u16string> addresses = {u"https://a.example/", u"https://b.example/",
                                                   u"https://c.example/"};
    EXPECT_EQ(Open(addresses, 2), "%U\nhttps://a.example/\n");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(ReadBytes(Stub->Launches), "2\n") << "a later launch was not held";
    fs::remove(Dir / "alive");  // the browser ends
    EXPECT_EQ(Stub->WaitForRecord(6),
              "%U\nhttps://a.example/\n%U\nhttps://b.example/\n%U\nhttps://c.example/\n");
    EXPECT_EQ(ReadBytes(Stub->Launches), "2\n2\n2\n");
}

// A browser that was not running: the first launch is the browser itself and stays. The addresses
// after it still go out, in order, once it has gone quiet, and the caller waits for none.
TEST_F(HandOverTest, ALaunchThatStaysHoldsBackNothingForLong) {
    Stub.emplace(Dir, Takes::One, Cold::Stays);
    const std::vector<std::u16string> addresses = {
        u"https://a.example/?q=x", u"https://b.example/?q=x", u"https://c.example/?q=x",
        u"https://a.example/?q=x"};
    EXPECT_EQ(Open(addresses, addresses.size(), 30),
              "https://a.example/?q=x\nhttps://b.example/?q=x\n"
              "https://c.example/?q=x\nhttps://a.example/?q=x\n");
    // Under a second on an idle machine; the stub's own forks can keep it from looking quiet for a
    // few seconds on a loaded one (6 s seen under the sanitizers with the other core busy). A hold
    // that never saw it go quiet would last the launcher's whole 20 s limit.
    EXPECT_LT(Took, std::chrono::seconds(15));
    std::cout << "four addresses behind a launch that stays: "
              << std::chrono::duration<double>(Took).count() << " s\n";
}

// The longest address the port admits reaches the handler whole; many of them, more than one
// command line holds, go in as many launches as they need, still in order.
TEST_F(HandOverTest, AddressesAtTheLimitArriveWholeAndInOrder) {
    Stub.emplace(Dir, Takes::Many);
    AddressHandOver shell(TestLaunchers());
    const size_t capacity = shell.AddressCapacity();
    EXPECT_EQ(capacity,
              std::min(static_cast<size_t>(32 * sysconf(_SC_PAGESIZE)), OneLaunchBytes) - 1);
    std::vector<std::u16string> prefixes;
    for (int i = 10; i < 34;
         ++i)  // 例 is three bytes in UTF-8: the port counts bytes, not characters
        prefixes.push_back(u"https://例.example/" + Utf::DecodeUtf8Lenient(std::to_string(i)) +
                           u"?q=");
    const std::string query(capacity - shell.AddressLength(prefixes[0]), 'x');
    std::string expected;
    for (const std::u16string& prefix : prefixes) {
        ASSERT_EQ(shell.AddressLength(prefix) + query.size(), capacity);
        expected += Utf::EncodeUtf8(prefix) + query + "\n";
    }
    EXPECT_TRUE(Open(shell, prefixes, query, prefixes.size(), 60) == expected)
        << "the long addresses differ";
    std::cout << "24 addresses of " << capacity
              << " bytes: " << std::chrono::duration<double>(Took).count() << " s\n";
    const std::string launches = ReadBytes(Stub->Launches);
    EXPECT_GT(std::count(launches.begin(), launches.end(), '\n'), 1) << launches;
}

// Whatever the program holds (descriptors without close-on-exec, a blocked or an ignored signal)
// stays out of the launcher, and so out of the browser: every descriptor above 2, the lowest free
// one, 50 and the highest the process may have alike.
TEST_F(HandOverTest, TheHandlerInheritsNoDescriptorAndNoSignalStateOfOurs) {
    Stub.emplace(Dir);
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
    // 3 and 4: the launchers' own pipes, which tie each press to the one before.
    const std::vector<int> planted = {3, 4, lowest, 50, highest};
    std::string names, expected;
    for (const int fd : planted) {
        names += std::to_string(fd) + " ";
        expected += "fd" + std::to_string(fd) + " closed\n";
    }
    expected += "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n";
    setenv("TAMSURIN_STUB_FDS", names.c_str(), 1);
    sigset_t blocked, saved;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGTERM);
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &blocked, &saved), 0);
    const auto savedUsr2 = signal(SIGUSR2, SIG_IGN);
    const auto savedPipe = signal(SIGPIPE, SIG_IGN);

    // Two presses: the second launcher has the first one's pipe as well.
    AddressHandOver shell(TestLaunchers());
    shell.OpenAddresses({u"https://example.org/"}, "1");
    shell.OpenAddresses({u"https://example.org/"}, "2");

    sigprocmask(SIG_SETMASK, &saved, nullptr);
    signal(SIGUSR2, savedUsr2);
    signal(SIGPIPE, savedPipe);
    close(lowest);
    close(50);
    close(highest);
    ASSERT_EQ(Stub->WaitForRecord(2), "https://example.org/1\nhttps://example.org/2\n");
    unsetenv("TAMSURIN_STUB_FDS");
    EXPECT_EQ(ReadBytes(Stub->Inherited), expected + expected);
}

// A browser whose desktop entry has no field for a URL (%f and %F are for local files; or no field
// at all) gets the addresses all the same, as xdg-open gives them: one launch each, or all in one
// for %F.
TEST_F(HandOverTest, AHandlerWithNoFieldForAURLGetsTheAddressesAsXdgOpenGivesThem) {
    const std::pair<Takes, const char*> cases[] = {
        {Takes::Files, "1\n1\n1\n"}, {Takes::FileList, "3\n"}, {Takes::Nothing, "1\n1\n1\n"}};
    int number = 0;
    for (const auto& [takes, launches] : cases) {
        SCOPED_TRACE(launches);
        Stub.emplace(Dir / std::to_string(number++), takes);
        EXPECT_EQ(
            Open({u"https://a.example/?q=x", u"http://b.example/", u"https://a.example/?q=y"}, 3),
            "https://a.example/?q=x\nhttp://b.example/\nhttps://a.example/?q=y\n");
        EXPECT_EQ(ReadBytes(Stub->Launches), launches);
        Stub.reset();
    }
}

// No handler for a scheme, or no scheme at all: that address is passed over, the others still go.
TEST_F(HandOverTest, AnAddressWithoutAHandlerIsPassedOver) {
    Stub.emplace(Dir, Takes::One);
    EXPECT_EQ(Open({u"nohandler:x", u"https://a.example/", u"plain text", u"http://b.example/"}, 2),
              "https://a.example/\nhttp://b.example/\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ReadBytes(Stub->Launches), "1\n1\n");
}

// The browser a desktop's own settings choose is the one used: GNOME's and KDE's lists are read
// where the session names that desktop, before the shared one.
TEST_F(HandOverTest, TheDesktopsOwnChoiceOfBrowserIsTheOneUsed) {
    for (const std::string desktop : {"GNOME", "KDE"}) {
        SCOPED_TRACE(desktop);
        const fs::path dir = Dir / desktop;
        Stub.emplace(dir, Takes::Many);
        Stub->ChosenOnlyByTheDesktop(desktop);
        EXPECT_EQ(Open({u"https://a.example/?q=%E6%A4%9C", u"http://b.example/"}, 2),
                  "https://a.example/?q=%E6%A4%9C\nhttp://b.example/\n");
        EXPECT_FALSE(fs::exists(Stub->DecoyRecord));
        Stub.reset();
    }
}

// The window finds its launcher by its own path: beside it (the build, the tarball), or from an
// install's bin folder in the libexec folder for it; never in the working folder or on PATH. A
// program copied without its launcher opens nothing and says why on its error stream.
TEST_F(HandOverTest, TheWindowFindsItsLauncherBesideItOrInTheInstallsLibexecFolder) {
    EXPECT_EQ(LauncherPlaces("/opt/t/tamsurin"),
              (std::vector<std::string>{"/opt/t/tamsurin-launcher",
                                        "/opt/t/../libexec/tamsurin/tamsurin-launcher"}));
    // Replaced by an upgrade while it runs: the folder is still the program's.
    EXPECT_EQ(LauncherPlaces("/usr/bin/tamsurin (deleted)")[1],
              "/usr/bin/../libexec/tamsurin/tamsurin-launcher");
    EXPECT_TRUE(LauncherPlaces("tamsurin").empty());
    EXPECT_TRUE(LauncherPlaces("").empty());

    struct Layout {
        const char* Name;
        const char* Program;   // under the test's folder
        const char* Launcher;  // where a copy of the launcher goes; nullptr: nowhere
    };
    const Layout layouts[] = {
        {"beside the program", "tarball/tamsurin", "tarball/tamsurin-launcher"},
        {"an install's libexec folder", "usr/bin/tamsurin",
         "usr/libexec/tamsurin/tamsurin-launcher"},
        {"none", "alone/tamsurin", nullptr},
    };
    int n = 0;
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.Name);
        const fs::path root = Dir / std::to_string(n++);
        Stub.emplace(root / "stub", Takes::Many);
        // A launcher where the working folder would find one is not taken.
        fs::create_directories(root / "cwd");
        fs::copy_file(TAMSURIN_LAUNCHER, root / "cwd" / LauncherName);
        const fs::path saved = fs::current_path();
        fs::current_path(root / "cwd");
        fs::create_directories((root / layout.Program).parent_path());
        WriteBytes(root / layout.Program, "");  // the program's folder is there, as it runs
        if (layout.Launcher) {
            fs::create_directories((root / layout.Launcher).parent_path());
            fs::copy_file(TAMSURIN_LAUNCHER, root / layout.Launcher);
        }
        AddressHandOver shell(LauncherPlaces((root / layout.Program).string()));
        const fs::path errors = root / "errors.txt";
        const int savedErrors = dup(STDERR_FILENO);
        const int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(file, STDERR_FILENO);
        close(file);
        shell.OpenAddresses({u"https://a.example/?q=", u"http://b.example/?q="}, "x");
        dup2(savedErrors, STDERR_FILENO);
        close(savedErrors);
        fs::current_path(saved);
        if (layout.Launcher) {
            EXPECT_EQ(Stub->WaitForRecord(2), "https://a.example/?q=x\nhttp://b.example/?q=x\n");
            EXPECT_EQ(ReadBytes(errors), "");
        } else {
            const auto deadline = Clock::now() + std::chrono::seconds(10);
            while (ReadBytes(errors).empty() && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const std::string told = ReadBytes(errors);
            EXPECT_NE(told.find((root / "alone" / LauncherName).string()), std::string::npos)
                << told;
            EXPECT_NE(told.find("/alone/../libexec/tamsurin/tamsurin-launcher"), std::string::npos)
                << told;
            EXPECT_EQ(ReadBytes(Stub->Record), "");
        }
        Stub.reset();
    }
}

// The launcher is started by the window alone: run by hand, with an argument or from a terminal,
// it says what it is and opens nothing.
TEST_F(HandOverTest, TheLauncherRunByHandOpensNothing) {
    Stub.emplace(Dir, Takes::Many);
    const std::string command = std::string("printf 'q\\0https://a.example/\\0' | '") +
                                TAMSURIN_LAUNCHER + "' --help 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    // A launcher that had taken its input would have held its handler's launch until it ended.
    EXPECT_EQ(ReadBytes(Stub->Launches), "");
}

}  // namespace
