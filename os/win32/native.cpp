#include "os/win32/native.h"

#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "ports/codepage.h"
#include "ports/failure.h"
#include "ports/utf.h"

namespace Win32 {

std::u16string FromNarrow(std::string_view text) {
    if (std::optional<std::u16string> utf8 = Utf::DecodeUtf8Strict(text)) return *std::move(utf8);
    return Platform::DecodeSystemCodePage(text);
}

std::u16string ErrorText(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (length > 0 && buffer) text.assign(buffer, length);
    if (buffer) LocalFree(buffer);
    std::u16string trimmed = SystemErrorText(FromWide(text));
    if (trimmed.empty()) trimmed = FromWide(L"Error " + std::to_wstring(error));
    return trimmed;
}

std::wstring FullPath(const std::wstring& path) {
    std::wstring full(path.size() + 1, L'\0');
    for (;;) {
        const DWORD length =
            GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return path;
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);  // the size needed, with its terminating null
    }
}

std::wstring ExtendedPath(const std::wstring& path) {
    // Below this length every file function takes the path as it is (CreateDirectoryW's limit is
    // MAX_PATH less an 8.3 name).
    if (path.size() < MAX_PATH - 12) return path;
    if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0) return path;
    const std::wstring full = FullPath(path);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
    return full;
}

std::optional<FileIdentity> IdentityOf(const std::wstring& path) {
    const UniqueHandle entry(
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!entry.Valid()) return std::nullopt;
    // FileIdInfo arrived with Windows 8; Windows 7 refuses it, and the file index serves there.
    FILE_ID_INFO id{};
    if (GetFileInformationByHandleEx(entry.Get(), FileIdInfo, &id, sizeof id)) {
        ULONGLONG high = 0, low = 0;
        memcpy(&low, id.FileId.Identifier, sizeof low);
        memcpy(&high, id.FileId.Identifier + sizeof low, sizeof high);
        return FileIdentity{id.VolumeSerialNumber, high, low};
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(entry.Get(), &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber, 0,
                        (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::wstring ProgramFile() {
    // A path may be longer than MAX_PATH: a full buffer means the path may have been cut, so try
    // again with more room (up to the longest path the system has).
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        const DWORD error = GetLastError();
        if (length == 0) throw Failure(u"GetModuleFileNameW: " + ErrorText(error));
        if (length < path.size() && error != ERROR_INSUFFICIENT_BUFFER) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 65536) throw Failure(u"GetModuleFileNameW: " + ErrorText(error));
        path.resize(path.size() * 2);
    }
}

}  // namespace Win32
