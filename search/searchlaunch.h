#pragma once

#include "ports/shell.h"
#include "ports/toolkit.h"

// One press of the search button: the memo's whole text, read now and encoded once, goes behind the
// text of every ticked entry (up to its first NUL, where a row holds one), in list order, and the
// shell opens each address. Nothing is examined, waited for or reported.
void LaunchSearch(const MemoControl& memo, const TickListControl& list, ShellPort& shell);
