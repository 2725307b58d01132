#pragma once
// The run of the Linux program, from the built form to the end of the message loop.

#include <functional>

class ClipboardPort;
class QtApplication;
class QtClipboard;
class QtForm;
class TMainForm;

// Wires the window's events to `mainForm`, runs its creation and first showing (each failure to
// the standard error box, then on as the toolkit goes on), places the window centred, shows it
// with the focus in the text box and runs the loop until the quit request, then hides the window.
// Returns the exit code.
// `clipboard` is the one `mainForm` reads: where it comes only with the focus, it is told so.
// `started`, when given, runs between the showing and the loop (a seam for tests).
int RunMainWindow(QtApplication& application, QtForm& form, TMainForm& mainForm,
                  QtClipboard& clipboard, const std::function<void()>& started = {});

// The part of RunMainWindow before the loop: events wired (SIGTERM, SIGHUP and SIGINT among them,
// each a close request), created, shown. Tests call it alone.
//
// `clipboardWithFocus`, where given, says that the desktop hands the clipboard only to the window
// with the keyboard focus (a Wayland session, natively or through XWayland): when the capture at
// the first showing found no text, the window captures once more, through the same capture, when
// it first has the focus and the clipboard arrives with it, unless the user has begun to type.
void StartMainWindow(QtApplication& application, QtForm& form, TMainForm& mainForm,
                     ClipboardPort* clipboardWithFocus = nullptr);

// The same, where the desktop decides: the clipboard comes only with the focus on Wayland and on
// XWayland (`clipboard` is told so), on any other X server the first showing alone decides.
void StartMainWindow(QtApplication& application, QtForm& form, TMainForm& mainForm,
                     QtClipboard& clipboard);
