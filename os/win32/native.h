#pragma once
// Helpers shared by the Win32 implementations of the ports.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace Win32 {

// UTF-16 both ways: wchar_t is 16 bits on Windows.
inline std::wstring Wide(std::u16string_view text) {
    return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}
inline std::u16string FromWide(std::wstring_view text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

// A narrow message (an exception's what()) as UTF-16: UTF-8 where it is valid UTF-8 (the program's
// own and the standard library's messages), else the system's ANSI code page.
std::u16string FromNarrow(std::string_view text);

// The system's text for `error` (FormatMessageW), without trailing blanks, line breaks and full
// stops (also the ideographic full stop of the Japanese texts). Falls back to the number.
std::u16string ErrorText(DWORD error);

// The full path of `path` (GetFullPathNameW, of any length); `path` itself when that fails.
std::wstring FullPath(const std::wstring& path);

// A path that the file functions accept past MAX_PATH: long absolute paths get the \\?\ form
// (after GetFullPathNameW, since that form bypasses the normalisation of "/" and "..").
std::wstring ExtendedPath(const std::wstring& path);

// The running program's file, its full path (GetModuleFileNameW), of any length up to the longest
// path the system has. Throws Failure with the system's reason when it cannot be had.
std::wstring ProgramFile();

// What an entry of the file system is, whatever the spelling that leads to it (short names, links,
// junctions and substituted drives followed): its volume's serial number and its file ID, the
// 128-bit one where the file system has it (FILE_ID_INFO), else the 64-bit file index.
struct FileIdentity {
    ULONGLONG Volume = 0;
    ULONGLONG IdHigh = 0;
    ULONGLONG IdLow = 0;
    bool operator==(const FileIdentity&) const = default;
};
// The identity of the file or folder at `path`; none when it does not open.
std::optional<FileIdentity> IdentityOf(const std::wstring& path);

// A handle closed when it goes out of scope.
class UniqueHandle {
  public:
    explicit UniqueHandle(HANDLE handle = INVALID_HANDLE_VALUE) : Value(handle) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : Value(other.Value) {
        other.Value = INVALID_HANDLE_VALUE;
    }
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            Value = other.Value;
            other.Value = INVALID_HANDLE_VALUE;
        }
        return *this;
    }
    HANDLE Get() const { return Value; }
    bool Valid() const { return Value != INVALID_HANDLE_VALUE && Value != nullptr; }
    void Reset() {
        if (Valid()) CloseHandle(Value);
        Value = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE Value;
};

}  // namespace Win32
