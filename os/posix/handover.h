#pragma once
// The shell port on a POSIX desktop, which runs no shell: the window's side hands the addresses of
// one press over to the launcher (launcher.h), a detached process of a program of its own that
// hands them to the desktop's default handlers through GIO.

#include <string>
#include <vector>

#include "os/posix/native.h"
#include "ports/shell.h"

// Where the launcher of the program at `programFile` is looked for, in turn: beside it (a build,
// the tarball), then where an install puts it relative to the program's bin folder
// (/usr/bin/tamsurin: /usr/libexec/tamsurin/tamsurin-launcher). Nothing for a path without a
// folder: the launcher is never looked for in the working folder or on PATH.
std::vector<std::string> LauncherPlaces(const std::string& programFile);

class AddressHandOver : public ShellPort {
  public:
    // The launcher of this very program, by the path the system gives for it (/proc/self/exe).
    AddressHandOver();
    // The first of `launchers` that starts is the launcher (a test names its own).
    explicit AddressHandOver(std::vector<std::string> launchers);
    AddressHandOver(const AddressHandOver&) = delete;
    AddressHandOver& operator=(const AddressHandOver&) = delete;

    // Starts the launcher detached (its own session, reparented to init, so no zombie stays and a
    // close right after the press loses nothing) with the query and the prefixes, as UTF-8 each
    // ending in a NUL, on its standard input, and returns: the caller waits only for the
    // short-lived intermediate process of the double fork. A prefix ends at its first NUL. The
    // launcher waits for the one this object started before to end: presses follow one another also
    // when the button is pressed again before the last one's addresses are out. It gets no
    // descriptor of ours beyond those, no blocked and no ignored signal.
    void OpenAddresses(const std::vector<std::u16string>& prefixes,
                       std::string_view query) override;

    // One address, its NUL included, fills one launch at most (OneLaunchBytes, 28 KiB: what a
    // running browser takes from a second start), which is less than one argument of a new
    // program may be (the kernel's MAX_ARG_STRLEN, 131,072 bytes with 4 KiB pages).
    size_t AddressCapacity() const override;
    // Addresses go out as UTF-8: its bytes.
    size_t AddressLength(std::u16string_view address) const override;

  private:
    std::vector<std::string> Launchers;
    // What the press's process writes to the standard error stream when no launcher starts.
    std::string NoLauncher;
    // The reading end of a pipe whose other end only the last launcher holds: it turns readable
    // when that launcher has ended. None before the first press.
    Posix::Descriptor LastLauncher;
};
