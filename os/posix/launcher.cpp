#include "os/posix/launcher.h"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "os/posix/native.h"
#include "ports/launchhold.h"

extern char** environ;

namespace {

// A GObject reference of ours, let go with the object that holds it.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using AppInfoRef = std::unique_ptr<GAppInfo, GObjectUnref>;

std::uint64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_nsec / 1000000);
}

// NUL-ended fields from a descriptor, read as they are needed; a field longer than `limit` bytes is
// passed over whole, so that nothing the input holds makes the launcher hold more than one field.
class FieldReader {
  public:
    FieldReader(int fd, size_t limit) : Fd(fd), Limit(limit) {}
    // The next field into `field`, or with `skipEmpty` the next that is not empty; false at the
    // end of the input.
    bool Next(std::string& field, bool skipEmpty) {
        field.clear();
        bool tooLong = false;
        for (;;) {
            if (Start == End && !Fill()) return false;  // a last field without its NUL is not whole
            if (skipEmpty && field.empty() && !tooLong)
                while (Start < End && Buffer[Start] == '\0') ++Start;
            if (Start == End) continue;
            const char* begin = Buffer + Start;
            const void* nul = std::memchr(begin, '\0', End - Start);
            const size_t length =
                nul ? static_cast<size_t>(static_cast<const char*>(nul) - begin) : End - Start;
            if (!tooLong && field.size() + length <= Limit) {
                field.append(begin, length);
            } else {
                tooLong = true;
                field.clear();
            }
            Start += length;
            if (!nul) continue;
            ++Start;
            if (!tooLong) return true;
            tooLong = false;  // the long one is skipped; the field after it is the next
        }
    }

  private:
    bool Fill() {
        for (;;) {
            const ssize_t n = read(Fd, Buffer, sizeof Buffer);
            if (n > 0) {
                Start = 0;
                End = static_cast<size_t>(n);
                return true;
            }
            if (n == 0 || errno != EINTR) return false;
        }
    }
    int Fd;
    size_t Limit;
    char Buffer[65536];
    size_t Start = 0, End = 0;
};

// The handlers started so far that have not ended. Every ended one is reaped at once, whichever
// launch is being held: none stays a zombie while a later one is held.
class Children {
  public:
    void Add(const std::vector<pid_t>& pids) { Live.insert(pids.begin(), pids.end()); }
    bool Alive(pid_t pid) const { return Live.count(pid) != 0; }
    void Reap() {
        for (auto it = Live.begin(); it != Live.end();) {
            const pid_t done = waitpid(*it, nullptr, WNOHANG);
            it = done == 0 ? std::next(it) : Live.erase(it);  // ended, or not ours to wait for
        }
    }

  private:
    std::set<pid_t> Live;
};

// The processor time a process has used so far (utime + stime, fields 14 and 15 of its stat), in
// clock ticks; -1 once it is gone.
long long ProcessorTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t name = text.rfind(')');  // the command name may hold blanks and parentheses
    if (name == std::string::npos) return -1;
    std::istringstream fields(text.substr(name + 1));
    std::string state, field;
    fields >> state;  // field 3
    if (state == "Z" || state == "X") return -1;
    long long user = 0, system = 0;
    for (int i = 4; i <= 13; ++i) fields >> field;  // ppid .. cmajflt
    fields >> user >> system;
    return fields ? user + system : -1;
}

// A handler as the hold watches it: ended once reaped (every ended child is reaped at each look,
// whichever launch is held), woken early by its end through a pidfd where the kernel has them.
class HandlerProbe : public LaunchProbe {
  public:
    HandlerProbe(Children& children, pid_t pid)
        : Kids(children), Pid(pid), Watch(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
    bool Ended() override {
        Kids.Reap();
        return !Kids.Alive(Pid);
    }
    std::optional<std::uint64_t> ProcessorTime() override {
        const long long ticks = ProcessorTicks(Pid);
        if (ticks < 0) return std::nullopt;
        return static_cast<std::uint64_t>(ticks);
    }
    void Wait(std::uint64_t ms) override {
        pollfd ended{Watch.Get(), POLLIN, 0};
        poll(Watch.Valid() ? &ended : nullptr, Watch.Valid() ? 1 : 0, static_cast<int>(ms));
    }

  private:
    Children& Kids;
    pid_t Pid;
    Posix::Descriptor Watch;
};

// Waits until the launcher of the press before (the only other holder of the pipe on descriptor 3)
// has ended, at most `limitMs`. Anything else on descriptor 3 is not waited for.
void WaitForThePressBefore(int limitMs) {
    struct stat info {};
    if (fstat(PreviousPressFd, &info) != 0) return;
    const Posix::Descriptor before(PreviousPressFd);  // let go of once waited for
    if (S_ISFIFO(info.st_mode)) {
        // Nothing is ever written: the pipe turns readable only at its end.
        const std::uint64_t end = NowMs() + static_cast<std::uint64_t>(limitMs);
        for (std::uint64_t now = NowMs(); now < end; now = NowMs()) {
            pollfd ended{PreviousPressFd, POLLIN, 0};
            const int ready = poll(&ended, 1, static_cast<int>(end - now));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            char byte;
            const ssize_t n = read(PreviousPressFd, &byte, 1);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
        }
    }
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

// The handler as it takes `address`. GIO gives an entry whose Exec line has %f or %F only local
// files, and one with no field code nothing: a browser registered so would get no address. Such an
// entry gets it as xdg-open gives it: a web address in place of %f or %F, or after the command when
// there is no field (a local file as its path, which GIO's %f gives).
AppInfoRef TakingAddresses(GAppInfo* handler, bool localFile) {
    const char* exec =
        G_IS_DESKTOP_APP_INFO(handler) ? g_app_info_get_commandline(handler) : nullptr;
    const char* file =
        exec ? g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(handler)) : nullptr;
    if (!file || g_desktop_app_info_get_boolean(G_DESKTOP_APP_INFO(handler), "DBusActivatable"))
        return AppInfoRef(G_APP_INFO(g_object_ref(handler)));
    std::string changed;
    bool field = false;
    for (const char* c = exec; *c; ++c) {
        changed.push_back(*c);
        if (*c != '%' || !c[1]) continue;
        const char code = *++c;
        field = field || code == 'u' || code == 'U' || code == 'f' || code == 'F';
        changed.push_back(!localFile && code == 'f' ? 'u' : !localFile && code == 'F' ? 'U' : code);
    }
    if (!field) changed += localFile ? " %f" : " %u";
    if (changed == exec) return AppInfoRef(G_APP_INFO(g_object_ref(handler)));
    g_autoptr(GKeyFile) entry = g_key_file_new();
    if (g_key_file_load_from_file(entry, file, G_KEY_FILE_NONE, nullptr)) {
        g_key_file_set_string(entry, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC,
                              changed.c_str());
        if (GDesktopAppInfo* changedInfo = g_desktop_app_info_new_from_keyfile(entry))
            return AppInfoRef(G_APP_INFO(changedInfo));
    }
    return AppInfoRef(G_APP_INFO(g_object_ref(handler)));
}

// One address and the default handler for it: that of its scheme; for a local file, that of its
// type.
struct Target {
    std::string Address;
    AppInfoRef Handler;
    bool LocalFile = false;
    bool SameHandler(const Target& other) const {
        return LocalFile == other.LocalFile && g_app_info_equal(Handler.get(), other.Handler.get());
    }
};

bool Resolve(Target& target) {
    g_autofree char* scheme = g_uri_parse_scheme(target.Address.c_str());
    if (!scheme) return false;  // not an address: nothing is registered for it
    target.LocalFile = g_ascii_strcasecmp(scheme, "file") == 0;
    if (target.LocalFile) {
        g_autoptr(GFile) file = g_file_new_for_uri(target.Address.c_str());
        target.Handler.reset(g_file_query_default_handler(file, nullptr, nullptr));
    } else {
        target.Handler.reset(g_app_info_get_default_for_uri_scheme(scheme));
    }
    return target.Handler != nullptr;
}

// The next address that has a handler; nothing at the end of the input.
std::optional<Target> NextTarget(FieldReader& input, const std::string& query, size_t limit) {
    Target target;
    while (input.Next(target.Address, true)) {
        if (target.Address.size() + query.size() >= limit) continue;
        target.Address += query;
        if (Resolve(target)) return target;
    }
    return std::nullopt;
}

void KeepPid(GDesktopAppInfo*, GPid pid, gpointer launched) {
    static_cast<std::vector<pid_t>*>(launched)->push_back(pid);
}

// One launch of `handler` with `addresses`; returns the processes it started (as our children).
std::vector<pid_t> Launch(GAppInfo* handler, const std::vector<Target>& batch) {
    GList* uris = nullptr;
    for (auto it = batch.rbegin(); it != batch.rend(); ++it)
        uris = g_list_prepend(uris, const_cast<char*>(it->Address.c_str()));
    std::vector<pid_t> launched;
    g_autoptr(GAppLaunchContext) context = g_app_launch_context_new();
    if (G_IS_DESKTOP_APP_INFO(handler)) {
        g_desktop_app_info_launch_uris_as_manager(
            G_DESKTOP_APP_INFO(handler), uris, context,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
            nullptr, KeepPid, &launched, nullptr);
    } else {
        g_app_info_launch_uris(handler, uris, context, nullptr);
    }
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
    return static_cast<size_t>(limit) > used + reserve ? static_cast<size_t>(limit) - used - reserve
                                                       : 0;
}

}  // namespace

int RunLauncher(const LauncherLimits& limits) {
    // The pipe the next press waits on must not reach a handler: a browser that stays would hold
    // the next press back to its limit.
    fcntl(OwnPressFd, F_SETFD, FD_CLOEXEC);
    const size_t limit = ArgumentLimit();
    FieldReader input(STDIN_FILENO, limit - 1);
    std::string query;
    if (!input.Next(query, false)) return 0;
    WaitForThePressBefore(limits.PreviousPressLimitMs);

    const size_t room = std::min(ArgumentRoom(), OneLaunchBytes);
    Children children;
    std::vector<pid_t> previous;
    HoldRules rules;
    rules.HoldLimitMs = static_cast<std::uint64_t>(std::max(0, limits.HoldLimitMs));
    rules.PerLaunchMs = static_cast<std::uint64_t>(std::max(0, limits.PerLaunchMs));
    rules.QuietMs = static_cast<std::uint64_t>(std::max(0, limits.QuietMs));
    PressHolds holds(rules, NowMs);
    // The launch before has had its address taken before the next one starts.
    const auto holdPrevious = [&] {
        for (const pid_t pid : previous) {
            HandlerProbe handler(children, pid);
            holds.Hold(handler);
        }
    };
    std::optional<Target> next = NextTarget(input, query, limit);
    while (next) {
        // This launch: the address, and for a handler that takes many, its neighbours for the
        // same handler, as far as one command line holds them.
        std::vector<Target> batch;
        batch.push_back(std::move(*next));
        next.reset();
        const AppInfoRef handler = TakingAddresses(batch[0].Handler.get(), batch[0].LocalFile);
        size_t used = batch[0].Address.size() + 1 + sizeof(char*);
        if (TakesMany(handler.get())) {
            for (next = NextTarget(input, query, limit); next && next->SameHandler(batch[0]);
                 next = NextTarget(input, query, limit)) {
                const size_t cost = next->Address.size() + 1 + sizeof(char*);
                if (used + cost > room) break;
                batch.push_back(std::move(*next));
                used += cost;
            }
        }
        holdPrevious();
        holds.Launching();
        previous = Launch(handler.get(), batch);
        children.Add(previous);
        children.Reap();
        if (!next) next = NextTarget(input, query, limit);
    }
    // The last launch too, before the next press (waiting for this process to end) starts its own.
    holdPrevious();
    // What is still running goes to init when we end.
    children.Reap();
    return 0;
}
