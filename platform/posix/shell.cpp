#include "platform/posix/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/utf.h"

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

// Runs in the detached helper: one handler after another, each reaped before the next starts.
// Only async-signal-safe calls from here on.
[[noreturn]] void RunHandlers(const char* program, const std::vector<std::string>& arguments) {
    // Nothing of ours (the X connection above all) may stay open in a browser started from here.
    if (close_range(3, ~0U, 0) != 0)
        for (int fd = 3, limit = static_cast<int>(sysconf(_SC_OPEN_MAX)); fd < limit && fd < 65536; ++fd)
            close(fd);
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) {
        dup2(devnull, STDIN_FILENO);
        if (devnull != STDIN_FILENO) close(devnull);
    }
    for (const std::string& argument : arguments) {
        char* argv[] = {const_cast<char*>(Handler), const_cast<char*>(argument.c_str()), nullptr};
        const pid_t handler = fork();
        if (handler == 0) {
            execve(program, argv, environ);
            _exit(127);
        }
        if (handler < 0) continue;
        while (waitpid(handler, nullptr, 0) < 0 && errno == EINTR) {
        }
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
        signal(SIGPIPE, SIG_DFL);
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
