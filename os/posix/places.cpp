#include "ports/places.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "os/posix/native.h"
#include "ports/files.h"

namespace {

[[noreturn]] void FailToMake(int error) {
    throw Platform::FileError{Platform::FileError::Kind::Create, Posix::ErrorText(error),
                              Platform::WriteFailureOf(static_cast<std::uint32_t>(error))};
}

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string PasswdHome() {
    const passwd* entry = getpwuid(geteuid());
    return entry && entry->pw_dir ? std::string(entry->pw_dir) : std::string();
}

std::string HomeFolder() {
    std::string home = Variable("HOME");
    return home.empty() ? PasswdHome() : home;
}

// Whether the nearest folder of `path` that exists (itself, or the first above it) has another
// owner than the one this process runs as.
bool NearestFolderIsAnothers(std::string path) {
    for (;;) {
        struct stat st;
        if (stat(path.c_str(), &st) == 0) return st.st_uid != geteuid();
        if (errno != ENOENT && errno != ENOTDIR) return true;  // cannot tell: not taken as ours
        // The path is absolute: up to the slash before its last name, "/" itself at the top.
        const size_t slash = WithoutTrailingSlashes(path).rfind('/');
        path.resize(slash == std::string::npos || slash == 0 ? 1 : slash);
    }
}

// Whether `path` is `folder` or lies inside it.
bool Within(const std::string& path, const std::string& folder) {
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            (folder == "/" || path[folder.size()] == '/'));
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether the home that `base` lies in is another user's: the home's owner decides, not whatever
// folder inside it happens to exist (a ~/.config that root made earlier is still in the user's
// home). The home is the longest that holds `base` of HOME (its folder's owner) and the homes of
// the password database (the entry's user, the folder there or not). A folder in no one's home
// (XDG_CONFIG_HOME=/srv/settings) goes by the nearest folder of it that exists.
bool InAnothersHome(const std::string& base, const std::string& home) {
    std::string holder;
    bool anothers = false;
    struct stat st;
    if (!home.empty() && home != "/" && Within(base, home) && stat(home.c_str(), &st) == 0) {
        holder = home;
        anothers = st.st_uid != geteuid();
    }
    setpwent();
    while (const passwd* entry = getpwent()) {
        if (!entry->pw_dir || entry->pw_dir[0] != '/') continue;
        const std::string theirs = WithoutTrailingSlashes(entry->pw_dir);
        if (theirs == "/" || theirs.size() <= holder.size() || !Within(base, theirs)) continue;
        holder = theirs;
        anothers = entry->pw_uid != geteuid();
    }
    endpwent();
    return holder.empty() ? NearestFolderIsAnothers(base) : anothers;
}

// Root's list is root's own. Run as root with another user's HOME or XDG_CONFIG_HOME (sudo -E, a
// sudo that keeps HOME, su without "-"), the folders and the copy made there would be root's, in
// the user's home: the user could no longer use ~/.config at all, nor change their ticks. Root
// then keeps its list under its own home from the password database, and leaves the user's
// alone; with no such home there, it has no folder of its own. Another user may write in that
// home only where its owner let them; their files are theirs to share, as any program's are.
std::string RootsOwn() {
    const std::string home = WithoutTrailingSlashes(PasswdHome());
    if (home.empty() || home[0] != '/' || home == "/" || !IsFolder(home)) return {};
    return home + "/.config";
}

}  // namespace

namespace Platform {

std::u16string UserListFolder() {
    const bool root = geteuid() == 0;
    std::string home = HomeFolder();
    home = home.empty() || home[0] != '/' ? std::string() : WithoutTrailingSlashes(home);
    std::string base = Variable("XDG_CONFIG_HOME");
    if (base.empty() || base[0] != '/') {
        if (home.empty()) return {};
        base = home + "/.config";
        // Root makes nothing at the top of the file system, nor a home that is not there (HOME
        // left at "/" by a service, a user's home not mounted).
        if (root && (home == "/" || !IsFolder(home))) base = RootsOwn();
    }
    base = WithoutTrailingSlashes(base);
    if (root && !base.empty() && InAnothersHome(base, home)) base = RootsOwn();
    if (base.empty()) return {};
    if (base == "/") base.clear();
    return Posix::FromNative(base + "/tamsurin/");
}

std::vector<std::u16string> SharedListFiles() {
    std::string dirs = Variable("XDG_CONFIG_DIRS");
    if (dirs.empty()) dirs = "/etc/xdg";
    std::vector<std::u16string> files;
    size_t start = 0;
    for (;;) {
        const size_t colon = dirs.find(':', start);
        std::string entry =
            dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!entry.empty() && entry[0] == '/') {
            entry = WithoutTrailingSlashes(entry);
            if (entry == "/") entry.clear();
            files.push_back(Posix::FromNative(entry + "/tamsurin/search.lst"));
        }
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    files.push_back(u"/usr/share/tamsurin/search.lst");
    return files;
}

bool FolderHoldsUsersList(const std::u16string& folder, const std::u16string& file) {
    const std::string nativeFolder = Posix::NativePath(folder);
    if (faccessat(AT_FDCWD, nativeFolder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
    // Root may write every folder: a copy of the program in another user's folder (their
    // ~/.local/opt) is theirs, and root's list is root's own copy.
    if (geteuid() == 0 && NearestFolderIsAnothers(nativeFolder)) return false;
    const std::string nativeFile = Posix::NativePath(file);
    struct stat st;
    if (stat(nativeFile.c_str(), &st) != 0) {
        // Nothing of that name, or a link that leads nowhere yet (its file is made at the first
        // write); a loop or a folder on the way that may not be searched is not the user's.
        return errno == ENOENT;
    }
    return S_ISREG(st.st_mode) &&
           faccessat(AT_FDCWD, nativeFile.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
}

void MakeFolders(const std::u16string& folder) {
    const std::string path = WithoutTrailingSlashes(Posix::NativePath(folder));
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const bool last = slash == std::string::npos;
        const std::string part = last ? path : path.substr(0, slash);
        if (mkdir(part.c_str(), last ? 0777 : 0700) != 0 && errno != EEXIST) FailToMake(errno);
        if (last) break;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) FailToMake(errno);
    if (!S_ISDIR(st.st_mode)) FailToMake(ENOTDIR);
}

}  // namespace Platform
