#include "os/win32/clipboard.h"

#include "os/win32/native.h"

namespace Win32 {

bool Clipboard::Open() {
    if (OpenClipboard(Owner)) return true;
    // Kept now: whatever runs before the message is asked for may reset the thread's last error.
    OpenError = GetLastError();
    return false;
}

bool Clipboard::HasText() { return IsClipboardFormatAvailable(CF_TEXT) != 0; }

std::optional<std::u16string> Clipboard::UnicodeText() {
    const HANDLE block = GetClipboardData(CF_UNICODETEXT);
    if (!block) return std::nullopt;
    const auto* units = static_cast<const wchar_t*>(GlobalLock(block));
    if (!units) return std::nullopt;
    // Unlocked on every way out, the copy's running out of memory included.
    struct Unlock {
        HANDLE Block;
        ~Unlock() { GlobalUnlock(Block); }
    } unlock{block};
    // Up to the first NUL, and never past the block, whose owner may have left out the NUL.
    const size_t capacity = GlobalSize(block) / sizeof(wchar_t);
    size_t length = 0;
    while (length < capacity && units[length] != L'\0') ++length;
    return std::u16string(reinterpret_cast<const char16_t*>(units), length);
}

void Clipboard::Close() { CloseClipboard(); }

std::u16string Clipboard::LastErrorText() {
    return ErrorText(OpenError ? OpenError : GetLastError());
}

void Clipboard::Pause(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

}  // namespace Win32
