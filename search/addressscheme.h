#pragma once
// Which texts a press hands to the shell: only addresses, never a name the shell could take for a
// program. Both systems apply the same rule.

#include <string_view>

// Whether `text` starts with a URL scheme and its colon: a letter, then letters, digits, "+", "-"
// or ".", then ":" (RFC 3986). One letter before the colon is a drive ("C:\..."), not a scheme.
// A service without one would hand the shell the query alone, or a word: Windows' shell runs a
// program of that name ("notepad" on the clipboard, an empty line in the list), so such a service
// is passed over.
bool StartsWithUrlScheme(std::u16string_view text);
