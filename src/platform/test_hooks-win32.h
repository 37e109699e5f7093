// The Windows backend's hooks for its test builds, gathered here: each is a call at one place
// of a road that does nothing, unless the program is built with the hook's macro for a test
// (tests/CMakeLists.txt makes those builds), where it stops the run for a console event, or
// fails one system call as a failing disk or system may.
#ifndef QUORVEL_PLATFORM_TEST_HOOKS_WIN32_H_
#define QUORVEL_PLATFORM_TEST_HOOKS_WIN32_H_

#include <string>

namespace quorvel {

// QUORVEL_PAUSE_IN_WRITES: stops once in the middle of a write, after its first bytes and
// inside any hold, until the test's launcher lets the run go on (the file "paused" in the
// working folder goes; QUORVEL_PAUSES_PASSED=N passes the first N calls).
void PauseOnceForTest();

// QUORVEL_PAUSE_AFTER_HOLD: the same, once, right after the first hold ends that no other holds:
// a console event then must end the run at once.
void PauseAfterLastHoldForTest();

// The word that the console handler waits for the write a paused run is in (the file "waiting"
// in the working folder): the launcher lets the run go on only then, or once it has ended, so
// the event is sure to meet it inside its pause either way. Only in the two builds above.
void SayHandlerWaitsForTest();

// QUORVEL_HALF_REPLACE_ONCE: true, once, where ReplaceFile would have stopped half-way, as the
// system may: `replaced` is deleted and the last error is ERROR_UNABLE_TO_MOVE_REPLACEMENT.
bool HalfReplaceOnceForTest(const std::wstring& replaced);

// QUORVEL_FAIL_FIRST_CUT: true, once, where the cut of an in-place write would have failed, as
// a failing disk's may, with the last error ERROR_IO_DEVICE.
bool FailFirstCutForTest();

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_TEST_HOOKS_WIN32_H_
