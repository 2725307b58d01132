#pragma once
// The start-up trace: where the time of a start goes, measured inside the process. Built in only
// when TAMSURIN_STARTUP_TRACE is defined (the start-up benchmark's own build, never a release);
// otherwise every mark is nothing. Each mark writes one line to the standard error stream: the
// milliseconds since the process was created, and what has just been done.

namespace Win32::StartupTrace {

#ifdef TAMSURIN_STARTUP_TRACE
inline constexpr bool Enabled = true;
void Mark(const char* what);
#else
inline constexpr bool Enabled = false;
inline void Mark(const char*) {}
#endif

}  // namespace Win32::StartupTrace
