#pragma once
// The run of the Linux program, from the built form to the end of the message loop.

class QtApplication;
class QtForm;
class TMainForm;

// Wires the window's events to `mainForm`, runs its creation and first showing (each failure to
// the standard error box, then on as the toolkit goes on), places the window centred, shows it
// with the focus in the text box and runs the loop until the quit request. Returns the exit code.
int RunMainWindow(QtApplication& application, QtForm& form, TMainForm& mainForm);

// The part of RunMainWindow before the loop: events wired, created, shown. Tests call it alone.
void StartMainWindow(QtApplication& application, QtForm& form, TMainForm& mainForm);
