#pragma once
// The clipboard port, shaped after the Windows clipboard calls that the capture makes, so that the
// capture's retry logic lives once in the core.

#include <optional>
#include <string>

class ClipboardPort {
  public:
    virtual ~ClipboardPort() = default;
    // OpenClipboard with the application window. False when another window holds it open.
    virtual bool Open() = 0;
    // IsClipboardFormatAvailable(CF_TEXT): text in any of the platform's text formats.
    virtual bool HasText() = 0;
    // GetClipboardData(CF_UNICODETEXT), locked while copied: the UTF-16 units up to the first NUL;
    // nullopt when the platform delivers no block or the block cannot be locked.
    virtual std::optional<std::u16string> UnicodeText() = 0;
    // CloseClipboard; harmless when the clipboard is not open.
    virtual void Close() = 0;
    // The platform's message for the last error (GetLastError), for an open that failed.
    virtual std::u16string LastErrorText() = 0;
    // Blocks the calling thread for the given milliseconds (Sleep).
    virtual void Pause(int milliseconds) = 0;
};
