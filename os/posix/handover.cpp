#include "os/posix/handover.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "os/posix/launcher.h"
#include "os/posix/native.h"
#include "ports/utf.h"

extern char** environ;

namespace {

// This program's file as the system gives it; "" where it cannot tell. After an upgrade replaced
// the file it ends in " (deleted)": its folder is still the program's.
std::string OwnProgramFile() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) return "";
        if (static_cast<size_t>(length) < path.size()) {
            path.resize(static_cast<size_t>(length));
            return path;
        }
        path.resize(path.size() * 2);  // may have been cut: again with more room
    }
}

}  // namespace

std::vector<std::string> LauncherPlaces(const std::string& programFile) {
    const size_t slash = programFile.rfind('/');
    if (programFile.empty() || programFile[0] != '/' || slash == std::string::npos) return {};
    const std::string folder = programFile.substr(0, slash + 1);
    return {folder + LauncherName, folder + TAMSURIN_LAUNCHER_FROM_BIN "/" + LauncherName};
}

AddressHandOver::AddressHandOver() : AddressHandOver(LauncherPlaces(OwnProgramFile())) {}

AddressHandOver::AddressHandOver(std::vector<std::string> launchers)
    : Launchers(std::move(launchers)) {
    NoLauncher = "tamsurin: 検索を開くプログラムを起動できません:";
    for (const std::string& place : Launchers) NoLauncher += " " + place;
    NoLauncher += "\n";
}

size_t AddressHandOver::AddressCapacity() const {
    return std::min(ArgumentLimit(), OneLaunchBytes) - 1;
}

size_t AddressHandOver::AddressLength(std::u16string_view address) const {
    return Utf::EncodeUtf8(address).size();  // what OpenAddresses hands over (prefixes are short)
}

void AddressHandOver::OpenAddresses(const std::vector<std::u16string>& prefixes,
                                    std::string_view query) {
    if (prefixes.empty() || Launchers.empty()) return;
    // The query and the prefixes wait for the launcher in a file of memory: however many and long
    // they are, handing them over never waits for the launcher to read. The query goes in once; the
    // launcher puts each address together when it hands it over.
    const Posix::Descriptor input(memfd_create("tamsurin-addresses", MFD_CLOEXEC));
    if (!input.Valid()) return;
    std::string bytes(query.substr(0, query.find('\0')));
    bytes.push_back('\0');
    bool written = true;
    int error = 0;  // a press that cannot be handed over is let go without a word
    for (const std::u16string& prefix : prefixes) {
        const std::string utf8 = Utf::EncodeUtf8(prefix);
        bytes.append(utf8.c_str());  // what an argument can carry: up to the first NUL
        bytes.push_back('\0');
        if (bytes.size() >= 65536) {
            written = written && Posix::WriteAll(input.Get(), bytes, error);
            bytes.clear();
        }
    }
    int pipeEnds[2];
    if (!written || !Posix::WriteAll(input.Get(), bytes, error) ||
        lseek(input.Get(), 0, SEEK_SET) != 0 || pipe2(pipeEnds, O_CLOEXEC) != 0)
        return;
    // Its end turns readable once the launcher, the only other holder of `own`, has ended.
    Posix::Descriptor ended(pipeEnds[0]), own(pipeEnds[1]);
    char* argv[] = {const_cast<char*>(LauncherName), nullptr};
    const int before = LastLauncher.Get();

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
            // Out of the way of the launcher's own numbers first, then into place (dup2 leaves
            // the copies open across exec).
            constexpr int OutOfTheWay = 10;
            static_assert(OutOfTheWay >= FirstUnusedFd);
            const int standardInput = fcntl(input.Get(), F_DUPFD, OutOfTheWay);
            const int previous = before >= 0 ? fcntl(before, F_DUPFD, OutOfTheWay) : -1;
            const int mine = fcntl(own.Get(), F_DUPFD, OutOfTheWay);
            if (standardInput < 0 || mine < 0 || (before >= 0 && previous < 0)) _exit(127);
            dup2(standardInput, STDIN_FILENO);
            if (previous >= 0)
                dup2(previous, PreviousPressFd);
            else
                close(PreviousPressFd);
            dup2(mine, OwnPressFd);
            // Nothing else of ours (the display connection above all) may reach a browser.
            if (close_range(FirstUnusedFd, ~0U, 0) != 0)
                for (int fd = FirstUnusedFd; fd < 65536; ++fd) close(fd);
            for (const std::string& launcher : Launchers) execve(launcher.c_str(), argv, environ);
            // A program copied without its launcher: the press is lost, so say why.
            const ssize_t ignored = write(STDERR_FILENO, NoLauncher.data(), NoLauncher.size());
            static_cast<void>(ignored);
            _exit(127);
        }
        _exit(0);
    }
    if (child <= 0) return;
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    LastLauncher = std::move(ended);
}
