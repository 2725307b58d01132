#pragma once
// Paths of the list file's folder and file, shared by its file operations and its lock.

#include <string>

namespace Win32 {

// The folder part of `path`, with its closing separator ("E:\" for a file at a drive's root); empty
// for a bare name.
std::wstring DirectoryOf(const std::wstring& path);

// The file that the path leads to through any symbolic links, in the spelling the file system
// keeps; the path as it is when it does not open.
std::wstring FinalPath(const std::wstring& path);

}  // namespace Win32
