#include "ports/places.h"

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "os/win32/native.h"
#include "os/win32/paths.h"
#include "os/win32/places.h"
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

// Whether `token` is granted `access` to the file or folder at `path` by its security descriptor.
bool Granted(HANDLE token, const std::wstring& path, DWORD access) {
    const SECURITY_INFORMATION asked =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD needed = 0;
    GetFileSecurityW(path.c_str(), asked, nullptr, 0, &needed);
    if (needed == 0) return false;
    std::vector<unsigned char> descriptor(needed);
    if (!GetFileSecurityW(path.c_str(), asked, descriptor.data(), needed, &needed)) return false;
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                            FILE_ALL_ACCESS};
    MapGenericMask(&access, &mapping);
    PRIVILEGE_SET privileges{};
    DWORD privilegesSize = sizeof privileges;
    DWORD grantedAccess = 0;
    BOOL status = FALSE;
    return AccessCheck(descriptor.data(), token, access, &mapping, &privileges, &privilegesSize,
                       &grantedAccess, &status) &&
           status;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The length of the root that begins `path`, with its closing separator: a drive's (C:\, \\?\C:\)
// or a share's (\\server\share\, \\?\UNC\server\share\); 0 for a path without one.
size_t RootLength(const std::wstring& path) {
    size_t at = 0;
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        at = 8;
    } else if (path.rfind(L"\\\\?\\", 0) == 0) {
        at = 4;
    } else if (path.rfind(L"\\\\", 0) != 0) {
        return path.size() >= 3 && path[1] == L':' && IsSeparator(path[2]) ? 3 : 0;
    } else {
        at = 2;
    }
    if (at == 4) return path.size() >= 7 && path[5] == L':' && IsSeparator(path[6]) ? 7 : 0;
    // A share: past its server and its name.
    for (int names = 0; names < 2; ++names) {
        const size_t separator = path.find_first_of(L"\\/", at);
        if (separator == std::wstring::npos) return path.size();
        at = separator + 1;
    }
    return at;
}

// The folder that holds `path`, down to its root (its separator kept: C:\); empty once the
// root itself is reached, or for a path without one.
std::wstring FolderAbove(const std::wstring& path) {
    const size_t root = RootLength(path);
    if (root == 0 || path.size() <= root) return {};
    size_t end = path.size();
    while (end > root && IsSeparator(path[end - 1])) --end;
    const size_t separator = path.find_last_of(L"\\/", end - 1);
    if (separator == std::wstring::npos || separator < root) return path.substr(0, root);
    return path.substr(0, separator);
}

}  // namespace

namespace Win32 {

// Compared by what the folders are, not by how they are spelled: a short name (C:\PROGRA~1), a
// junction or a symbolic link to a folder in there, or a drive substituted for one of them all
// lead to the same folders. Both the folder's path as given and the path the system resolves it
// to are walked up, so that a link anywhere on the way (to a folder below the system's, or to
// one of them) is seen.
bool InSystemsProgramFolders(const std::wstring& folder) {
    std::vector<FileIdentity> roots;
    for (const wchar_t* variable :
         {L"ProgramFiles", L"ProgramW6432", L"ProgramFiles(x86)", L"SystemRoot"}) {
        wchar_t value[MAX_PATH];
        const DWORD length = GetEnvironmentVariableW(variable, value, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) continue;
        if (const std::optional<FileIdentity> root = IdentityOf(ExtendedPath(FullPath(value))))
            roots.push_back(*root);
    }
    if (roots.empty()) return false;
    const std::wstring full = FullPath(folder);
    for (const std::wstring& start : {full, Win32::FinalPath(ExtendedPath(full))}) {
        for (std::wstring path = start; !path.empty(); path = FolderAbove(path)) {
            const std::optional<FileIdentity> identity = IdentityOf(ExtendedPath(path));
            if (identity && std::find(roots.begin(), roots.end(), *identity) != roots.end())
                return true;
        }
    }
    return false;
}

TokenElevationState ProcessElevation() {
    TokenElevationState state;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return state;
    const UniqueHandle held(token);
    DWORD size = 0;
    TOKEN_ELEVATION_TYPE type{};
    TOKEN_ELEVATION elevation{};
    if (GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size) &&
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)) {
        state.Type = type;
        state.Elevated = elevation.TokenIsElevated != 0;
        state.Known = true;
    }
    return state;
}

// The rule: an elevated run keeps the list beside the program only where the user would keep it
// there unelevated. With a split token ("Run as administrator" under UAC), the user's own token is
// the linked one: the folder (and the list, where there is one) must grant it the right to create
// and to read and write; Program Files grants it neither. Without one (UAC off, the built-in
// Administrator), a folder under Program Files or Windows is never the run's own: an
// administrator's run there would leave a list that every later user's copy starts from.
std::optional<bool> UnelevatedUserMayKeepList(const std::wstring& folder,
                                              const std::wstring& file) {
    const TokenElevationState state = ProcessElevation();
    if (!state.Known || !state.Elevated) return std::nullopt;
    if (state.Type == TokenElevationTypeFull) {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
        const UniqueHandle held(token);
        TOKEN_LINKED_TOKEN linked{};
        DWORD size = 0;
        if (!GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &size))
            return false;
        const UniqueHandle user(linked.LinkedToken);
        if (!Granted(user.Get(), folder, FILE_ADD_FILE)) return false;
        const DWORD attributes = GetFileAttributesW(ExtendedPath(file).c_str());
        return attributes == INVALID_FILE_ATTRIBUTES ||
               Granted(user.Get(), file, FILE_GENERIC_READ | FILE_GENERIC_WRITE);
    }
    return !InSystemsProgramFolders(folder);
}

}  // namespace Win32

namespace Platform {

std::u16string UserListFolder() {
    // shell32 only where the user's folder is asked for: loading it costs start-up time that a
    // program whose list lies beside it need not pay.
    HMODULE shell =
        Win32::LoadLibraryForPlaces(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Windows 7 without the loader update KB2533623 knows no LOAD_LIBRARY_SEARCH_* flag: shell32
    // is a known DLL, which the loader takes from the system's folder anyway (as shell.cpp loads
    // it).
    if (!shell && GetLastError() == ERROR_INVALID_PARAMETER) shell = LoadLibraryW(L"shell32.dll");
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
    if (!IsDirectory(Wide(folder))) return false;
    // An elevated run's folder is the user's only where the user, unelevated, could keep the list
    // there too (Win32::UnelevatedUserMayKeepList); asked before the probe, which would then
    // make a file in Program Files.
    if (const std::optional<bool> elevated =
            Win32::ElevatedRunMayKeepList(Wide(folder), Wide(file));
        elevated && !*elevated)
        return false;
    if (!FolderTakesNewFiles(Wide(folder))) return false;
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
