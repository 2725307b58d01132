#pragma once
// The clipboard port over user32: every call tied to the application window.

#include <windows.h>

#include "ports/clipboard.h"

namespace Win32 {

class Clipboard : public ClipboardPort {
  public:
    explicit Clipboard(HWND owner) : Owner(owner) {}
    bool Open() override;
    bool HasText() override;
    std::optional<std::u16string> UnicodeText() override;
    void Close() override;
    std::u16string LastErrorText() override;
    void Pause(int milliseconds) override;

  private:
    HWND Owner;
    DWORD OpenError = 0;
};

}  // namespace Win32
