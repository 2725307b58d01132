#pragma once
// The clipboard port on Qt: the CLIPBOARD selection, text only, never written.

#include <chrono>
#include <functional>
#include <thread>

#include "ports/clipboard.h"

class QtClipboard : public ClipboardPort {
  public:
    // Nobody holds the X selection open: every open succeeds and close has nothing to do.
    bool Open() override { return true; }
    bool HasText() override;
    // The selection's text up to its first NUL.
    std::optional<std::u16string> UnicodeText() override;
    void Close() override {}
    std::u16string LastErrorText() override { return {}; }
    // Waits, except where the clipboard comes only with the keyboard focus and no window of ours
    // has it yet: nothing can change for us then, and the capture comes again with the focus.
    void Pause(int milliseconds) override;

    // Set where the desktop hands the clipboard only to the focused window (a Wayland session).
    bool OnlyWithFocus = false;
    // How the pause waits: the thread's sleep (tests see the pauses taken without waiting them).
    std::function<void(std::chrono::milliseconds)> Sleep = [](std::chrono::milliseconds span) {
        std::this_thread::sleep_for(span);
    };
};
