/*
 * Reads the /proc/self/exe link and returns the running program's folder as UTF-16, or throws a
 * Failure.
 */
#include "ports/programpath.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "ports/failure.h"
#include "os/posix/native.h"

namespace Platform {

std::u16string ProgramDirectory() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) throw Failure(u"/proc/self/exe: " + Posix::ErrorText(errno));
        // readlink truncates silently, so a length of 256 in 256 bytes counts as cut.
        if (static_cast<size_t>(length) < path.size()) {
            path.resize(static_cast<size_t>(length));
            break;
        }
        path.resize(path.size() * 2);  // may have been cut: try again with more room
    }
    // Keeps the last slash: "/opt/app/bin" becomes "/opt/app/".
    path.erase(path.rfind('/') + 1);
    return Posix::FromNative(path);
}

}  // namespace Platform
