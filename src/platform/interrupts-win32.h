// The Windows backend's answer to the console events that end a process (Ctrl-C, Ctrl-Break,
// the closing of the console window): the hold that makes them wait (Env::HoldInterruptions),
// the removal of this run's one unfinished file, and the line that says what the run leaves
// (Env::SetInterruptedLine).
#ifndef QUORVEL_PLATFORM_INTERRUPTS_WIN32_H_
#define QUORVEL_PLATFORM_INTERRUPTS_WIN32_H_

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "platform/files-win32.h"
#include "platform/test_hooks-win32.h"

namespace quorvel {

// Ctrl-C, Ctrl-Break and the closing of the console window wait while a hold lives: the console
// handler, on a thread of its own, lets the process end only once the write under way is whole.
class ConsoleHold final : public InterruptionHold {
 public:
  ConsoleHold();  // installs the handler, as ConsoleCleanup::Arm does
  ~ConsoleHold() override {
    if (--holds_ == 0) PauseAfterLastHoldForTest();
  }
  ConsoleHold(const ConsoleHold&) = delete;
  ConsoleHold& operator=(const ConsoleHold&) = delete;

  // Returns once no hold lives; from then on no hold begins, so no write starts that the end
  // of the process would cut. (Windows ends the process anyway some seconds after the window
  // was closed; a layout file or the patch's stretches take far less.)
  static void WaitForTheWrite() {
    ending_ = true;
    if (holds_.load() > 0) SayHandlerWaitsForTest();
    while (holds_.load() > 0) ::Sleep(1);
  }

  // Once the handler is ending the process, the run's own thread, outside any hold, says and
  // ends nothing more: it waits here for the end, so that the handler's line is the last and
  // whole.
  static void StopIfEnding() {
    if (!ending_.load() || holds_.load() > 0) return;
    for (;;) ::Sleep(INFINITE);
  }

 private:
  static inline std::atomic<int> holds_{0};
  static inline std::atomic<bool> ending_{false};  // the handler is ending the process
};

// The one file this run has made and not yet finished, deleted when Ctrl-C, Ctrl-Break or the
// closing of the console window ends the process. The handler runs on a thread of its own; the
// file is open with FILE_SHARE_DELETE, so the deletion takes effect when the process has gone.
class ConsoleCleanup {
 public:
  static void Install() {
    static const bool installed = [] {
      // The run's own end waits for the handler's, once that has begun.
      std::atexit(ConsoleHold::StopIfEnding);
      return ::SetConsoleCtrlHandler(Handle, TRUE) != 0;
    }();
    (void)installed;
  }
  static void Arm(const std::wstring& path) {
    Install();
    armed_ = false;
    path_ = path;
    armed_ = true;
  }
  static void Disarm() { armed_ = false; }

  // Makes `line` and its line end what the handler writes where messages go (SetInterruptedLine).
  static void SetLine(std::string_view line) {
    Install();
    std::string ended(line);
    ended += "\r\n";
    ::AcquireSRWLockExclusive(&line_lock_);
    line_->swap(ended);
    ::ReleaseSRWLockExclusive(&line_lock_);
  }
  // Keeps `line` to take over from the current one at TakeLineOnceWritten.
  static void SetLineOnceWritten(std::string_view line) { *staged_ = line; }
  // Makes the line kept by SetLineOnceWritten the current one, where there is one.
  static void TakeLineOnceWritten() {
    if (staged_->empty()) return;
    SetLine(*staged_);
    staged_->clear();
  }

 private:
  static BOOL WINAPI Handle(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
      ConsoleHold::WaitForTheWrite();
      if (armed_) ::DeleteFileW(path_.c_str());
      ::AcquireSRWLockShared(&line_lock_);
      const std::string line = *line_;
      ::ReleaseSRWLockShared(&line_lock_);
      try {
        if (!line.empty()) WriteToMessageStream(line);
      } catch (...) {
        // Nowhere to say it (a closed window): the end is the same.
      }
    }
    return FALSE;  // and then the usual end of the process
  }

  // Never freed: the run's own thread may end the process while the handler reads the line.
  static inline SRWLOCK line_lock_ = SRWLOCK_INIT;
  static inline std::string* const line_ = new std::string;
  static inline std::string* const staged_ = new std::string;  // never read by the handler

  static inline std::wstring path_;
  static inline std::atomic<bool> armed_{false};
};

inline ConsoleHold::ConsoleHold() {
  ConsoleCleanup::Install();
  // Once the handler is ending the process, no write may begin that a hold would cover: this
  // thread then waits for the end. (The handler sets ending_ before it reads holds_, and this
  // thread counts itself before it reads ending_: one of them sees the other.) A hold inside
  // another goes on: the handler waits for the outer one anyway.
  if (holds_.fetch_add(1) == 0 && ending_.load()) {
    --holds_;
    for (;;) ::Sleep(INFINITE);
  }
}

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_INTERRUPTS_WIN32_H_
