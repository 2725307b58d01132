#pragma once
// The seams of the Win32 places (os/win32/places.cpp) that tests replace: how shell32 is loaded
// for the user's folder, and what an elevated run may count as its own folder.

#include <windows.h>

#include <optional>
#include <string>

namespace Win32 {

// LoadLibraryExW, through which the user's folder loads shell32 with LOAD_LIBRARY_SEARCH_SYSTEM32.
// On a Windows 7 without the loader update KB2533623 that flag is refused
// (ERROR_INVALID_PARAMETER): shell32, a known DLL that the loader takes from the system's folder
// whatever the path says, is then loaded as the rest of the program loads it (LoadLibraryW).
using LoadLibraryExFunction = HMODULE(WINAPI*)(LPCWSTR file, HANDLE reserved, DWORD flags);
inline LoadLibraryExFunction LoadLibraryForPlaces = ::LoadLibraryExW;

// For an elevated run ("Run as administrator", or an administrator's every run where UAC is off):
// whether the user, unelevated, may create and replace `file` in `folder`. None for a run that is
// not elevated: the folder's own answer (a probe file) stands. See UnelevatedUserMayKeepList.
using ElevatedRunCheck = std::optional<bool> (*)(const std::wstring& folder,
                                                 const std::wstring& file);
std::optional<bool> UnelevatedUserMayKeepList(const std::wstring& folder, const std::wstring& file);
inline ElevatedRunCheck ElevatedRunMayKeepList = UnelevatedUserMayKeepList;

// Whether `folder` is, or lies in, one of the system's folders for programs and for Windows itself
// (%ProgramFiles%, %ProgramW6432%, %ProgramFiles(x86)%, %SystemRoot%), whatever the spelling that
// leads to it: what an elevated run without UAC may never count as its own folder.
bool InSystemsProgramFolders(const std::wstring& folder);

// What the process's token says of its elevation (TokenElevationType, TokenElevation): for tests,
// which report what Wine says.
struct TokenElevationState {
    TOKEN_ELEVATION_TYPE Type = TokenElevationTypeDefault;
    bool Elevated = false;
    bool Known = false;  // the token could be asked
};
TokenElevationState ProcessElevation();

}  // namespace Win32
