#include "os/posix/launcher.h"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// A launch that stays is the browser itself, started cold. Firefox takes an address sent while its
// first window is still being set up, but may then drop it or put it elsewhere among the tabs; once
// it has gone quiet it takes each one in turn. Quiet means no processor time for QuietMs; the hold
// ends after HoldLimitMs whatever happens, for a handler that never settles.
constexpr int QuietMs = 600;
constexpr int HoldLimitMs = 20000;
constexpr int PollMs = 50;

long long NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The processor time a process has used so far, in clock ticks; -1 once it is gone.
long long ProcessorTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t name = text.rfind(')');  // the command name may hold blanks and parentheses
    if (name == std::string::npos) return -1;
    std::istringstream fields(text.substr(name + 1));
    std::string state, field;
    fields >> state;
    if (state == "Z" || state == "X") return -1;
    long long user = 0, system = 0;
    for (int i = 3; i <= 13; ++i) fields >> field;  // ppid .. cmajflt
    fields >> user >> system;
    return fields ? user + system : -1;
}

// Holds the next launch back until `pid`, a child of ours, has ended or gone quiet (see above).
void Hold(pid_t pid) {
    const long long start = NowMs();
    const int watch = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    long long ticks = ProcessorTicks(pid);
    long long quietSince = start;
    for (;;) {
        const pid_t done = waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        const long long now = NowMs();
        if (now - start >= HoldLimitMs) break;
        const long long used = ProcessorTicks(pid);
        if (used < 0 || used != ticks) {  // (unreadable: ending, and waitpid takes it next time round)
            ticks = used;
            quietSince = now;
        } else if (now - quietSince >= QuietMs) {
            break;
        }
        if (watch >= 0) {
            pollfd ended{watch, POLLIN, 0};
            poll(&ended, 1, PollMs);
        } else {
            poll(nullptr, 0, PollMs);
        }
    }
    if (watch >= 0) close(watch);
}

// Whether the handler's Exec line takes many URLs or files at once (%U, %F).
bool TakesMany(GAppInfo* handler) {
    if (G_IS_DESKTOP_APP_INFO(handler) &&
        g_desktop_app_info_get_boolean(G_DESKTOP_APP_INFO(handler), "DBusActivatable"))
        return true;  // one D-Bus Open call carries them all, in order
    const char* exec = g_app_info_get_commandline(handler);
    for (const char* c = exec; c && *c; ++c) {
        if (*c != '%' || !c[1]) continue;
        if (c[1] == 'U' || c[1] == 'F') return true;
        ++c;  // a field code's letter (or the second % of %%) starts nothing
    }
    return false;
}

// The default handler for an address: that of its scheme; for a local file, that of its type.
GAppInfo* HandlerFor(const std::string& address) {
    char* scheme = g_uri_parse_scheme(address.c_str());
    if (!scheme) return nullptr;  // not an address: nothing is registered for it
    GAppInfo* handler = nullptr;
    if (g_ascii_strcasecmp(scheme, "file") == 0) {
        GFile* file = g_file_new_for_uri(address.c_str());
        handler = g_file_query_default_handler(file, nullptr, nullptr);
        g_object_unref(file);
    } else {
        handler = g_app_info_get_default_for_uri_scheme(scheme);
    }
    g_free(scheme);
    return handler;
}

void KeepPid(GDesktopAppInfo*, GPid pid, gpointer launched) {
    static_cast<std::vector<pid_t>*>(launched)->push_back(pid);
}

// One launch of `handler` with `addresses`; returns the processes it started (as our children).
std::vector<pid_t> Launch(GAppInfo* handler, const std::vector<const std::string*>& addresses) {
    GList* uris = nullptr;
    for (auto it = addresses.rbegin(); it != addresses.rend(); ++it)
        uris = g_list_prepend(uris, const_cast<char*>((*it)->c_str()));
    std::vector<pid_t> launched;
    GAppLaunchContext* context = g_app_launch_context_new();
    if (G_IS_DESKTOP_APP_INFO(handler)) {
        g_desktop_app_info_launch_uris_as_manager(
            G_DESKTOP_APP_INFO(handler), uris, context,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
            nullptr, KeepPid, &launched, nullptr);
    } else {
        g_app_info_launch_uris(handler, uris, context, nullptr);
    }
    g_object_unref(context);
    g_list_free(uris);
    return launched;
}

// What one command line may hold beyond the environment and the handler's own words.
size_t ArgumentRoom() {
    long limit = sysconf(_SC_ARG_MAX);
    if (limit <= 0) limit = 131072;
    size_t used = 0;
    for (char** e = environ; *e; ++e) used += std::strlen(*e) + 1 + sizeof(char*);
    // The Exec line's words and GIO's own variables (its launcher, the desktop file's path).
    const size_t reserve = 16384;
    return static_cast<size_t>(limit) > used + reserve ? static_cast<size_t>(limit) - used - reserve : 0;
}

std::vector<std::string> ReadAddresses(int fd) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    std::vector<std::string> addresses;
    size_t start = 0;
    for (size_t nul; (nul = bytes.find('\0', start)) != std::string::npos; start = nul + 1)
        addresses.push_back(bytes.substr(start, nul - start));
    return addresses;
}

}  // namespace

bool IsLauncherCall(int argc, char** argv) {
    return argc == 2 && std::strcmp(argv[1], LauncherArgument) == 0;
}

int RunLauncher() {
    const std::vector<std::string> addresses = ReadAddresses(STDIN_FILENO);
    // The handlers get nothing of ours to read.
    const int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devnull >= 0) {
        dup2(devnull, STDIN_FILENO);
        close(devnull);
    }
    const size_t room = ArgumentRoom();
    std::vector<pid_t> previous;
    size_t i = 0;
    while (i < addresses.size()) {
        GAppInfo* handler = HandlerFor(addresses[i]);
        if (!handler) {
            ++i;  // nothing to open it with: the others still go
            continue;
        }
        // This launch: the address, and for a handler that takes many, its neighbours for the
        // same handler, as far as one command line holds them.
        std::vector<const std::string*> batch{&addresses[i]};
        size_t used = addresses[i].size() + 1 + sizeof(char*);
        ++i;
        if (TakesMany(handler)) {
            for (; i < addresses.size(); ++i) {
                const size_t cost = addresses[i].size() + 1 + sizeof(char*);
                if (used + cost > room) break;
                GAppInfo* next = HandlerFor(addresses[i]);
                const bool same = next && g_app_info_equal(next, handler);
                if (next) g_object_unref(next);
                if (!same) break;
                batch.push_back(&addresses[i]);
                used += cost;
            }
        }
        // The launch before has had its address taken before this one starts.
        for (const pid_t pid : previous) Hold(pid);
        previous = Launch(handler, batch);
        g_object_unref(handler);
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
    // What is still running goes to init when we end; what has ended is reaped now.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    return 0;
}
