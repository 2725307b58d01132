#pragma once
// How a thread's waits for the list's lock (os/win32/listlock.cpp) treat the thread's messages.

namespace Win32 {

// While one lives on this thread, a wait for the list's lock answers only the messages sent to the
// thread's windows (a sender waits for its answer) and leaves every posted one where it is: no
// input that comes meanwhile is acted on (the session's end, whose save is the last thing the
// program does).
class LockWaitAnswersSentOnly {
  public:
    LockWaitAnswersSentOnly();
    ~LockWaitAnswersSentOnly();
    LockWaitAnswersSentOnly(const LockWaitAnswersSentOnly&) = delete;
    LockWaitAnswersSentOnly& operator=(const LockWaitAnswersSentOnly&) = delete;
};

}  // namespace Win32
