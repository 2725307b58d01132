#pragma once
// Which texts a press hands to the shell: only addresses, never a name the shell could take for a
// program or a file. Both systems apply the same rule.

#include <string_view>

// Whether `text` is a service the shell may be handed with the clipboard's text behind it: it
// starts with a URL scheme and its colon (a letter, then letters, digits, "+", "-" or ".", then
// ":", RFC 3986; one letter before the colon is a drive, "C:\...", not a scheme), and that scheme
// does not name local files, file shares or places of the desktop's shell. A service without a
// scheme would hand the shell the query alone, or a word: Windows' shell runs a program of that
// name ("notepad" on the clipboard, an empty line in the list). Behind
// "file:///C:/Windows/System32/" the text "notepad.exe" would start a program, behind
// "file:///home/u/Downloads/" a copied "setup.sh" would be opened by the file manager; "shell:",
// "search-ms:", "ms-msdt:" and their kin open shell places or run tools with what follows. Such a
// service is passed over like one without a scheme. A leading "url:" counts for nothing (some
// versions of Windows' shell strip it): "url:file:///..." is passed over, "url:https://..." is not.
bool IsSearchAddress(std::u16string_view text);
