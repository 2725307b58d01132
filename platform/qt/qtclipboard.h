#pragma once
// The clipboard port on Qt: the CLIPBOARD selection, text only, never written.

#include "platform/clipboard.h"

class QtClipboard : public ClipboardPort {
public:
    // Nobody holds the X selection open: every open succeeds and close has nothing to do.
    bool Open() override { return true; }
    bool HasText() override;
    // The selection's text up to its first NUL.
    std::optional<std::u16string> UnicodeText() override;
    void Close() override {}
    std::u16string LastErrorText() override { return {}; }
    void Pause(int milliseconds) override;
};
