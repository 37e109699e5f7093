#include "platform/test_hooks-win32.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace quorvel {
namespace {

// The test builds' stop: one call makes the file "paused" in the working folder and goes on
// once the file is gone (after 30 seconds at most), so that a test can send a console event
// exactly then; every other call goes straight on. It is the first call, or where the
// environment's QUORVEL_PAUSES_PASSED says N, the call after the first N (an export passes one
// in its copy of the old text before it writes in place).
[[maybe_unused]] void PauseOnce() {
  static int passed = [] {
    wchar_t count[8] = {};
    const DWORD size = ::GetEnvironmentVariableW(L"QUORVEL_PAUSES_PASSED", count, 8);
    return size > 0 && size < 8 ? _wtoi(count) : 0;
  }();
  if (passed-- != 0) return;
  ::CloseHandle(::CreateFileW(L"paused", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  for (int wait = 0; wait < 3000 && ::GetFileAttributesW(L"paused") != INVALID_FILE_ATTRIBUTES;
       ++wait) {
    ::Sleep(10);
  }
}

}  // namespace

void SayHandlerWaitsForTest() {
#if defined(QUORVEL_PAUSE_IN_WRITES) || defined(QUORVEL_PAUSE_AFTER_HOLD)
  ::CloseHandle(::CreateFileW(L"waiting", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
#endif
}

void PauseOnceForTest() {
#ifdef QUORVEL_PAUSE_IN_WRITES
  PauseOnce();
#endif
}

void PauseAfterLastHoldForTest() {
#ifdef QUORVEL_PAUSE_AFTER_HOLD
  PauseOnce();
#endif
}

bool HalfReplaceOnceForTest(const std::wstring& replaced) {
#ifdef QUORVEL_HALF_REPLACE_ONCE
  static bool stopped = false;
  if (!stopped) {
    stopped = true;
    ::DeleteFileW(replaced.c_str());
    ::SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
    return true;
  }
#else
  (void)replaced;
#endif
  return false;
}

bool FailFirstCutForTest() {
#ifdef QUORVEL_FAIL_FIRST_CUT
  static bool failed = false;
  if (!failed) {
    failed = true;
    ::SetLastError(ERROR_IO_DEVICE);
    return true;
  }
#endif
  return false;
}

}  // namespace quorvel
