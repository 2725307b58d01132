#pragma once
// The shell port on a POSIX desktop: the addresses of one press go to the address launcher
// (launcher.h), a detached process that hands them to the desktop's default handlers through GIO.

#include <string>

#include "ports/shell.h"

class PosixShell : public ShellPort {
public:
    // `program` is started as the launcher: this program itself, unless a test names another.
    explicit PosixShell(std::string program = "/proc/self/exe") : Program(std::move(program)) {}

    // Starts the launcher detached (its own session, reparented to init, so no zombie stays and a
    // close right after the press loses nothing) with the addresses, as UTF-8 each ending in a NUL,
    // on its standard input, and returns: the caller waits only for the short-lived intermediate
    // process of the double fork. The launcher gets no descriptor of ours beyond 0 to 2, no blocked
    // and no ignored signal. An address ends at its first NUL.
    void OpenAddresses(const std::vector<std::u16string>& addresses) override;

    // One argument of a new program, its NUL included, may be 32 pages long (the kernel's
    // MAX_ARG_STRLEN, 131,072 bytes with 4 KiB pages); a longer one fails the exec with E2BIG.
    size_t AddressCapacity() const override;
    // Addresses go out as UTF-8: its bytes.
    size_t AddressLength(std::u16string_view address) const override;

private:
    std::string Program;
};
