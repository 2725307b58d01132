#pragma once
// The whole Linux program's run (its application object, window, logic and loop) in a process of
// its own, over a list folder a test gives, so that a test can see the process end. The test
// binary runs it when started as `<binary> --window-child <folder>`.
//
// It writes one line to its standard output for each thing a test waits for: "box\t<text>" when a
// message box shows, "request" and "handled" around every close request of the window's (the
// window manager's close, a signal), "saving" when a close starts to wait for the list's lock,
// "ok" after each command. Commands, one a line on its standard input:
//   untick N      takes the tick off row N
//   close-window  the window manager's close of the main window
//   close-box     the window manager's close (Alt+F4) of the box that is up
//   answer yes|no presses that button of the box that is up

inline constexpr char WindowChildOption[] = "--window-child";

// The exit code of the program's loop.
int RunWindowChild(const char* folder);
