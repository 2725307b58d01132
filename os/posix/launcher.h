#pragma once
// The address launcher: a small program of its own (LauncherName, built from launcher/main.cpp and
// linked with GIO but not Qt) that hands one press's addresses to the desktop's default handlers,
// and outlives the window. The window starts it by its path (AddressHandOver) with, on standard
// input, the encoded query and then each address prefix, every one ending in a NUL; each address is
// made (prefix, then query) when it is handed over. PreviousPressFd, where it is a pipe, is held
// open by the launcher of the press before, and OwnPressFd by this one until it ends: each press
// waits for the one before.

#include <unistd.h>

#include <cstddef>

// The launcher's file name: beside the program, or in the install's libexec folder for it.
inline constexpr char LauncherName[] = "tamsurin-launcher";

// The reading end of the pipe that the launcher of the press before holds open until it ends.
inline constexpr int PreviousPressFd = 3;
// The writing end of this launcher's own pipe, which the next press's launcher waits on.
inline constexpr int OwnPressFd = 4;
// The first descriptor a launcher is not given: it and all above are closed before its start.
inline constexpr int FirstUnusedFd = 5;

// The longest argument a new program takes, its NUL included (MAX_ARG_STRLEN, 32 pages): no
// address longer than that can be handed over.
inline size_t ArgumentLimit() {
    const long page = sysconf(_SC_PAGESIZE);
    return static_cast<size_t>(32 * (page > 0 ? page : 4096));
}

// The addresses of one launch together, their NULs included, stay under this many bytes. A browser
// that runs already takes a second start's whole command line through its single-instance channel,
// and one of them takes 32 KiB there: past that the hand-over fails and that browser ends the
// running instance, with the user's tabs, to start afresh with the new ones alone. The rest of
// the 32 KiB is for the working folder and the words of the handler's Exec line.
inline constexpr size_t OneLaunchBytes = 28 * 1024;

// How long the launcher holds launches back (the rule is PressHolds', ports/launchhold.h). Tests
// shorten them; the program uses these.
struct LauncherLimits {
    // A launch that has used no processor time for this long has settled.
    int QuietMs = 600;
    // One launch is held at most this long.
    int HoldLimitMs = 20000;
    // All holds of one press together: HoldLimitMs, and this much more for every launch after the
    // first. A handler that never settles costs a press of 50 services 20 s + 49 x 3 s at most.
    int PerLaunchMs = 3000;
    // The press before is waited for at most this long: its own holds are bounded, this is only
    // the bound of the wait itself.
    int PreviousPressLimitMs = 120000;
};

// Reads the query and the prefixes from standard input and opens the addresses, in order; returns
// the exit code.
//
// Only the first NUL ends a field; an address longer than one argument of a new program may be
// (MAX_ARG_STRLEN) is passed over, and so is an empty prefix: the launcher holds no more than one
// launch's addresses at a time, whatever its input.
//
// Each address goes to the default handler of its scheme, as the desktop's mimeapps.list files and
// desktop entries say (GIO resolves them and expands the Exec line). Neighbouring addresses for one
// handler whose Exec line takes many URLs (%U, or a D-Bus activated one) go in one launch, as many
// as one command line holds. A handler whose Exec line has no field for a URL (%f, %F, or none at
// all) gets the address all the same, as xdg-open gives it: in place of %f or %F, or after the
// command. A handler that takes one URL at a time gets one launch per address, and each launch is
// held until the handler has taken its address: until the launched process has ended (a browser
// that was running hands the address over and ends) or, when it stays (it is the browser, started
// cold, which takes no further address until its start-up is done), until it has used no processor
// time for QuietMs; within the limits above. Ended handlers are reaped as they end.
int RunLauncher(const LauncherLimits& limits = LauncherLimits{});
