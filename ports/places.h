#pragma once
// Where the list may live besides the program's own folder: the user's folder for it, the lists an
// administrator or the package provides, and whether a folder is one the user may keep it in.
// Paths are UTF-16 and absolute.

#include <string>
#include <vector>

namespace Platform {

// The folder that holds the user's own list, with its trailing separator: on Linux
// $XDG_CONFIG_HOME/tamsurin/ ($HOME/.config/tamsurin/ where XDG_CONFIG_HOME is unset, empty or
// relative; the password entry's home where HOME is unset or empty), on Windows
// %APPDATA%\Tamsurin\ (the Roaming AppData known folder). Empty when the system names none. On
// Linux, root's is always under its own home (the password entry's): where those variables lead
// to a folder of another user's (sudo -E), root's copy would take it from them.
std::u16string UserListFolder();

// The lists that a new user's copy starts from when there is none beside the program, in the
// order they are tried: on Linux tamsurin/search.lst in each $XDG_CONFIG_DIRS entry (unset or
// empty: /etc/xdg; relative entries are skipped), then /usr/share/tamsurin/search.lst. None on
// Windows.
std::vector<std::u16string> SharedListFiles();

// Whether the user may create and replace the list `file` in `folder`: the folder may be written,
// and `file`, where there is anything of that name (through links), is a regular file the user may
// read and write. A link loop, a directory, a device are not. On Linux, root's is never a folder
// of another user's, which root could write only as root.
bool FolderHoldsUsersList(const std::u16string& folder, const std::u16string& file);

// Creates the folder and those above it that are missing. Folders above the last are made for the
// user alone (mode 0700 on Linux); the last with the default permissions. Throws FileError{Create}
// when one cannot be made.
void MakeFolders(const std::u16string& folder);

}  // namespace Platform
