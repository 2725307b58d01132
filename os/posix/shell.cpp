#include "os/posix/shell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ports/utf.h"

extern char** environ;

namespace {

constexpr char Handler[] = "xdg-open";

// The handler's full path, looked up on PATH as execvp would, but before the fork: the forked
// children of a multi-threaded program may only make async-signal-safe calls.
std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = dirs.find(':', start);
        const std::string_view dir = dirs.substr(start, end == std::string_view::npos ? dirs.npos : end - start);
        std::string candidate(dir.empty() ? std::string_view(".") : dir);
        candidate.push_back('/');
        candidate.append(name);
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string_view::npos) return {};
        start = end + 1;
    }
}

// How long one handler may run before the next address goes out. `xdg-open` itself took 0.15 to
// 0.4 s on a busy machine (median 0.3 s) handing an address to a browser command that returns at
// once; a running browser's own remote call comes on top. On a desktop it does not recognise it
// runs a browser that was not running in the foreground, until that browser quits. Two seconds
// keeps a warm handler's addresses in order with room to spare, and holds the rest of a press back
// by no more than that behind a cold browser.
constexpr int HandlerWaitMs = 2000;

long long NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits until `handler` has ended (and reaps it) or `milliseconds` have passed. A handler still
// running is left to itself: once the helper has ended it belongs to init, which reaps it.
void WaitAWhile(pid_t handler, int milliseconds) {
    const long long deadline = NowMs() + milliseconds;
    // A descriptor that becomes readable when the process ends, where the kernel has them.
    const int watch = static_cast<int>(syscall(SYS_pidfd_open, handler, 0));
    for (;;) {
        const pid_t done = waitpid(handler, nullptr, WNOHANG);
        if (done == handler || (done < 0 && errno != EINTR)) break;
        const long long left = deadline - NowMs();
        if (left <= 0) break;
        if (watch >= 0) {
            pollfd ended{watch, POLLIN, 0};
            poll(&ended, 1, static_cast<int>(left));
        } else {
            poll(nullptr, 0, static_cast<int>(std::min<long long>(left, 5)));
        }
    }
    if (watch >= 0) close(watch);
}

// Runs in the detached helper: one handler after another, in order, each given a short while to
// finish before the next starts. Only async-signal-safe calls from here on (the program that forked
// us has threads), and nothing of ours may reach the handler.
[[noreturn]] void RunHandlers(const char* program, const std::vector<std::string>& arguments) {
    // Nothing of ours (the display connection above all) may stay open in a browser started here.
    if (close_range(3, ~0U, 0) != 0)
        for (int fd = 3, limit = static_cast<int>(sysconf(_SC_OPEN_MAX)); fd < limit && fd < 65536; ++fd)
            close(fd);
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) {
        dup2(devnull, STDIN_FILENO);
        if (devnull != STDIN_FILENO) close(devnull);
    }
    for (const std::string& argument : arguments) {
        // An earlier handler that outlasted its wait and has ended since is reaped here, not kept
        // as a zombie until the last address has gone out.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        char* argv[] = {const_cast<char*>(Handler), const_cast<char*>(argument.c_str()), nullptr};
        const pid_t handler = fork();
        if (handler == 0) {
            execve(program, argv, environ);
            _exit(127);
        }
        if (handler > 0) WaitAWhile(handler, HandlerWaitMs);
    }
    _exit(0);
}

}  // namespace

void PosixShell::OpenAddresses(const std::vector<std::u16string>& addresses) {
    if (addresses.empty()) return;
    const std::string program = FindOnPath(Handler);
    if (program.empty()) return;  // no handler: the shell reports nothing either
    std::vector<std::string> arguments;
    arguments.reserve(addresses.size());
    for (const std::u16string& address : addresses) {
        std::string bytes = Utf::EncodeUtf8(address);
        bytes.resize(std::string(bytes.c_str()).size());  // what argv can carry
        arguments.push_back(std::move(bytes));
    }

    // Double fork: the intermediate child starts a new session, forks the helper and exits at
    // once, so the helper belongs to init, which reaps it; we reap the intermediate child here.
    const pid_t child = fork();
    if (child < 0) return;
    if (child == 0) {
        setsid();
        // The handlers start with the default signal state, whatever ours is.
        // An ignored signal stays ignored across exec: every one goes back to its default here.
        for (int number = 1; number < NSIG; ++number)
            if (number != SIGKILL && number != SIGSTOP) signal(number, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const pid_t helper = fork();
        if (helper == 0) RunHandlers(program.c_str(), arguments);
        _exit(0);
    }
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}
