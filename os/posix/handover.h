#pragma once
// The shell port on a POSIX desktop, which runs no shell: the window's side hands the addresses of
// one press over to the launcher (launcher.h), a detached process that hands them to the desktop's
// default handlers through GIO.

#include <string>

#include "os/posix/native.h"
#include "ports/shell.h"

class AddressHandOver : public ShellPort {
  public:
    // `program` is started as the launcher: this program itself, unless a test names another.
    explicit AddressHandOver(std::string program = "/proc/self/exe")
        : Program(std::move(program)) {}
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

    // One argument of a new program, its NUL included, may be 32 pages long (the kernel's
    // MAX_ARG_STRLEN, 131,072 bytes with 4 KiB pages); a longer one fails the exec with E2BIG.
    size_t AddressCapacity() const override;
    // Addresses go out as UTF-8: its bytes.
    size_t AddressLength(std::u16string_view address) const override;

  private:
    std::string Program;
    // The reading end of a pipe whose other end only the last launcher holds: it turns readable
    // when that launcher has ended. None before the first press.
    Posix::Descriptor LastLauncher;
};
