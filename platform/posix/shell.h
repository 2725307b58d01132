#pragma once
// The shell port on a POSIX desktop: every address goes to `xdg-open`, the desktop's default
// handler, found on PATH when the addresses are handed over.

#include "platform/shell.h"

class PosixShell : public ShellPort {
public:
    // One detached helper process (its own session, reparented to init) runs `xdg-open <address>`
    // for each address in turn, waiting for each to finish before the next, so that a browser that
    // was not running receives the addresses in order. The caller waits only for the short-lived
    // intermediate process of the double fork, never for a handler. Addresses go out as UTF-8; an
    // argument ends at its first NUL.
    void OpenAddresses(const std::vector<std::u16string>& addresses) override;
};
