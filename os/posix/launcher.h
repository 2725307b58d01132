#pragma once
// The address launcher: a process of its own that hands one press's addresses to the desktop's
// default handlers through GIO, and outlives the window. The program starts it as
// `<program> <LauncherArgument>` with the addresses on standard input, each ending in a NUL.

inline constexpr char LauncherArgument[] = "--tamsurin-open-addresses";

// Whether this process was started as the launcher (the program itself takes no arguments).
bool IsLauncherCall(int argc, char** argv);

// Reads the addresses from standard input and opens them, in order; returns the exit code.
//
// Each address goes to the default handler of its scheme, as the desktop's mimeapps.list files and
// desktop entries say (GIO resolves them and expands the Exec line). Neighbouring addresses for one
// handler whose Exec line takes many URLs (%U, or a D-Bus activated one) go in one launch, as many as
// one command line holds. A handler that takes one URL at a time (%u) gets one launch per address,
// and each launch is held until the handler has taken its address: until the launched process has
// ended (a browser that was running hands the address over and ends) or, when it stays (it is the
// browser, started cold, which takes no further address until its start-up is done), until it has
// used no processor time for a while; at most HoldLimitMs.
int RunLauncher();
