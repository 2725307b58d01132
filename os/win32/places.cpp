#include "ports/places.h"

#include <windows.h>
#include <objbase.h>

#include <string>
#include <vector>

#include "os/win32/native.h"
#include "ports/files.h"

namespace {

using Win32::ExtendedPath;
using Win32::Wide;

// {3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}: the Roaming AppData known folder.
constexpr GUID RoamingAppData = {
    0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};

using KnownFolderFunction = HRESULT(WINAPI*)(const GUID&, DWORD, HANDLE, PWSTR*);

[[noreturn]] void Fail(DWORD error) {
    throw Platform::FileError{Platform::FileError::Kind::Create, Win32::ErrorText(error)};
}

bool IsDirectory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(ExtendedPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Whether a new file may be made in the folder: one is made there and goes away again. Asking the
// file system itself answers for access lists, read-only media and Wine's mapping of Unix rights
// alike.
bool FolderTakesNewFiles(const std::wstring& folder) {
    std::wstring base = folder;
    if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += L'\\';
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::wstring probe =
            base + L".tamsurin-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64() + static_cast<ULONGLONG>(attempt)) + L".tmp";
        const Win32::UniqueHandle file(CreateFileW(
            ExtendedPath(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (file.Valid()) return true;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

}  // namespace

namespace Platform {

std::u16string UserListFolder() {
    // shell32 only where the user's folder is asked for: loading it costs start-up time that a
    // program whose list lies beside it need not pay.
    const HMODULE shell = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!shell) return {};
    const auto knownFolder = reinterpret_cast<KnownFolderFunction>(
        reinterpret_cast<void*>(GetProcAddress(shell, "SHGetKnownFolderPath")));
    std::u16string folder;
    PWSTR path = nullptr;
    if (knownFolder && SUCCEEDED(knownFolder(RoamingAppData, 0, nullptr, &path)) && path && *path) {
        std::wstring wide(path);
        if (wide.back() != L'\\') wide += L'\\';
        folder = Win32::FromWide(wide + L"Tamsurin\\");
    }
    if (path) CoTaskMemFree(path);
    return folder;
}

std::vector<std::u16string> SharedListFiles() { return {}; }

bool FolderHoldsUsersList(const std::u16string& folder, const std::u16string& file) {
    if (!IsDirectory(Wide(folder)) || !FolderTakesNewFiles(Wide(folder))) return false;
    const std::wstring path = ExtendedPath(Wide(file));
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return false;
    const Win32::UniqueHandle handle(
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr));
    // Another program holding the file open without sharing it passed the access check first.
    if (!handle.Valid()) return GetLastError() == ERROR_SHARING_VIOLATION;
    return GetFileType(handle.Get()) == FILE_TYPE_DISK;
}

void MakeFolders(const std::u16string& folder) {
    std::wstring path = Wide(folder);
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    // Up to the nearest folder that is there (a drive's root or a share is never made), then down
    // again, making each.
    std::vector<std::wstring> missing;
    for (std::wstring part = path; !IsDirectory(part);) {
        missing.push_back(part);
        const size_t at = part.find_last_of(L"\\/");
        if (at == std::wstring::npos || at < 3) break;
        part.resize(at);
    }
    for (auto part = missing.rbegin(); part != missing.rend(); ++part)
        if (!CreateDirectoryW(ExtendedPath(*part).c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            Fail(GetLastError());
    if (!IsDirectory(path)) Fail(ERROR_DIRECTORY);
}

}  // namespace Platform
