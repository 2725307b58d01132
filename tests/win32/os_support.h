#pragma once
// Shared by the Win32 layer's tests: wide paths, deep directories and files held open.

#include <windows.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "os/win32/native.h"
#include "testsupport.h"

inline std::wstring WidePath(const std::filesystem::path& path) { return path.wstring(); }

inline std::u16string U16(const std::wstring& text) { return Win32::FromWide(text); }

// A setting that a test script passes in the environment; empty when the test runs on its own.
inline std::wstring ScriptSetting(const wchar_t* name) {
    wchar_t value[4096] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, 4096);
    return length < 4096 ? std::wstring(value, length) : std::wstring();
}

// A chain of directories under `base` whose full path is at least `length` characters, made with
// the \\?\ form since the plain one stops at MAX_PATH. Returns the path without that form.
inline std::wstring MakeDeepDirectory(const std::wstring& base, size_t length,
                                      const std::wstring& component) {
    std::wstring path = base;
    while (path.size() < length) {
        path += L"\\" + component;
        const std::wstring extended = L"\\\\?\\" + path;
        if (!CreateDirectoryW(extended.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            ADD_FAILURE() << "CreateDirectoryW failed: " << GetLastError();
    }
    return path;
}

// Removes a tree that may be deeper than MAX_PATH (std::filesystem stops there under mingw).
inline void RemoveTree(const std::wstring& path) {
    const std::wstring extended = path.rfind(L"\\\\?\\", 0) == 0 ? path : L"\\\\?\\" + path;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((extended + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = extended + L"\\" + name;
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                RemoveTree(child);
            else if (!DeleteFileW(child.c_str()))
                RemoveDirectoryW(child.c_str());  // a link to a directory
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(extended.c_str());
}

// The names in a directory, to see that no temporary file stays behind.
inline std::vector<std::wstring> Listing(const std::wstring& directory) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((L"\\\\?\\" + directory + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// The file's bytes through the system, for paths of any length.
inline std::string ReadWide(const std::wstring& path) {
    const Win32::UniqueHandle file(
        CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    0, nullptr));
    std::string bytes;
    if (!file.Valid()) {
        ADD_FAILURE() << "cannot read back " << GetLastError();
        return bytes;
    }
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    return bytes;
}

// The system's text for an error, as the user's message shows it.
inline std::u16string SystemText(DWORD error) { return Win32::ErrorText(error); }

// The system's folders for programs and for Windows (the environment variables that name them)
// pointed at `folder` alone while it lives; as they were after.
class ProgramFoldersAt {
  public:
    explicit ProgramFoldersAt(const std::wstring& folder) {
        for (const wchar_t* name : Names) {
            wchar_t value[MAX_PATH] = {};
            const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
            Saved.push_back(length > 0 && length < MAX_PATH ? std::optional<std::wstring>(value)
                                                            : std::nullopt);
            SetEnvironmentVariableW(name, nullptr);
        }
        SetEnvironmentVariableW(L"ProgramFiles", folder.c_str());
    }
    ~ProgramFoldersAt() {
        for (size_t i = 0; i < std::size(Names); ++i)
            SetEnvironmentVariableW(Names[i], Saved[i] ? Saved[i]->c_str() : nullptr);
    }
    ProgramFoldersAt(const ProgramFoldersAt&) = delete;
    ProgramFoldersAt& operator=(const ProgramFoldersAt&) = delete;

  private:
    static constexpr const wchar_t* Names[] = {L"ProgramFiles", L"ProgramW6432",
                                               L"ProgramFiles(x86)", L"SystemRoot"};
    std::vector<std::optional<std::wstring>> Saved;
};
