#include "os/posix/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "os/posix/launcher.h"
#include "os/posix/native.h"
#include "ports/utf.h"

extern char** environ;

size_t PosixShell::AddressCapacity() const { return ArgumentLimit() - 1; }

size_t PosixShell::AddressLength(std::u16string_view address) const {
    return Utf::EncodeUtf8(address).size();  // what OpenAddresses hands over (prefixes are short)
}

PosixShell::~PosixShell() {
    if (LastLauncher >= 0) close(LastLauncher);
}

void PosixShell::OpenAddresses(const std::vector<std::u16string>& prefixes,
                               std::string_view query) {
    if (prefixes.empty()) return;
    // The query and the prefixes wait for the launcher in a file of memory: however many and long
    // they are, handing them over never waits for the launcher to read. The query goes in once; the
    // launcher puts each address together when it hands it over.
    const int input = memfd_create("tamsurin-addresses", MFD_CLOEXEC);
    if (input < 0) return;
    std::string bytes(query.substr(0, query.find('\0')));
    bytes.push_back('\0');
    bool written = true;
    int error = 0;  // a press that cannot be handed over is let go without a word
    for (const std::u16string& prefix : prefixes) {
        const std::string utf8 = Utf::EncodeUtf8(prefix);
        bytes.append(utf8.c_str());  // what an argument can carry: up to the first NUL
        bytes.push_back('\0');
        if (bytes.size() >= 65536) {
            written = written && Posix::WriteAll(input, bytes, error);
            bytes.clear();
        }
    }
    int ended[2];
    if (!written || !Posix::WriteAll(input, bytes, error) || lseek(input, 0, SEEK_SET) != 0 ||
        pipe2(ended, O_CLOEXEC) != 0) {
        close(input);
        return;
    }
    char* argv[] = {const_cast<char*>("tamsurin"), const_cast<char*>(LauncherArgument), nullptr};
    const int before = LastLauncher;

    // Double fork: the intermediate child starts a new session, forks the launcher and exits at
    // once, so the launcher belongs to init, which reaps it; we reap the intermediate child here.
    // Only async-signal-safe calls in the children: this program has threads.
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        // An ignored signal stays ignored across exec: every one goes back to its default here.
        for (int number = 1; number < NSIG; ++number)
            if (number != SIGKILL && number != SIGSTOP) signal(number, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (fork() == 0) {
            // Out of the way of 0, 3 and 4 first, then into place (dup2 leaves the copies open
            // across exec).
            const int standardInput = fcntl(input, F_DUPFD, 10);
            const int previous = before >= 0 ? fcntl(before, F_DUPFD, 10) : -1;
            const int own = fcntl(ended[1], F_DUPFD, 10);
            if (standardInput < 0 || own < 0 || (before >= 0 && previous < 0)) _exit(127);
            dup2(standardInput, STDIN_FILENO);
            if (previous >= 0)
                dup2(previous, 3);
            else
                close(3);
            dup2(own, 4);
            // Nothing else of ours (the display connection above all) may reach a browser.
            if (close_range(5, ~0U, 0) != 0)
                for (int fd = 5; fd < 65536; ++fd) close(fd);
            execve(Program.c_str(), argv, environ);
            _exit(127);
        }
        _exit(0);
    }
    close(input);
    close(ended[1]);
    if (child > 0) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        if (LastLauncher >= 0) close(LastLauncher);
        LastLauncher = ended[0];
    } else {
        close(ended[0]);
    }
}
