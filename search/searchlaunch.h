#pragma once

#include "ports/shell.h"
#include "ports/toolkit.h"

// One press of the search button: the memo's whole text, read now and encoded once, goes behind the
// text of every ticked entry (up to its first NUL, where a row holds one), in list order, and the
// shell opens each address. Nothing is waited for.
//
// Only an entry that starts with a URL scheme of a page, not of a local place, is opened
// (IsSearchAddress); any other is passed over without a word, on both systems. The query cannot add
// a scheme: it never holds a ":".
//
// Where an address would be longer than the shell can carry whole, the encoded query is cut at the
// last whole character that fits behind the longest ticked prefix, and every service gets that same
// shortened query. A prefix too long to leave room for any query is not opened. Returns true when
// the query was shortened, for the caller to tell the user.
bool LaunchSearch(const MemoControl& memo, const TickListControl& list, ShellPort& shell);
