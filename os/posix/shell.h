#pragma once
// The shell port on a POSIX desktop: every address goes to `xdg-open`, the desktop's default
// handler, found on PATH when the addresses are handed over.

#include "ports/shell.h"

class PosixShell : public ShellPort {
public:
    // One detached helper process (its own session, reparented to init) runs `xdg-open <address>`
    // for each address in turn. It gives each handler a short, bounded while to finish before the
    // next starts, so a browser that was not running receives the addresses in order, and a handler
    // that stays (xdg-open running a cold browser in the foreground) holds back nothing more. The
    // caller waits only for the short-lived intermediate process of the double fork, never for a
    // handler. The handlers get no descriptor of ours beyond 0 to 2 (0 is /dev/null), no blocked
    // and no ignored signal. Addresses go out as UTF-8; an argument ends at its first NUL.
    void OpenAddresses(const std::vector<std::u16string>& addresses) override;
};
