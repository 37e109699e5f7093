// The Windows backend's answer to the console events that end a process (Ctrl-C, Ctrl-Break,
// the closing of the console window): the hold that makes them wait (Env::HoldInterruptions),
// the removal of this run's one unfinished file, and the line that says what the run leaves
// (Env::SetInterruptedLine).
#ifndef QUORVEL_PLATFORM_INTERRUPTS_WIN32_H_
#define QUORVEL_PLATFORM_INTERRUPTS_WIN32_H_

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/env.h"

namespace quorvel {

// Ctrl-C, Ctrl-Break and the closing of the console window wait while a hold lives: the console
// handler, on a thread of its own, lets the process end only once the write under way is whole.
class ConsoleHold final : public InterruptionHold {
 public:
  ConsoleHold();  // installs the handler, as ConsoleCleanup::Arm does
  ~ConsoleHold() override;
  ConsoleHold(const ConsoleHold&) = delete;
  ConsoleHold& operator=(const ConsoleHold&) = delete;

  // Returns once no hold lives; from then on no hold begins, so no write starts that the end
  // of the process would cut. (Windows ends the process anyway some seconds after the window
  // was closed; a layout file or the patch's stretches take far less.)
  static void WaitForTheWrite();

  // Once the handler is ending the process, the run's own thread, outside any hold, says and
  // ends nothing more: it waits here for the end, so that the handler's line is the last and
  // whole.
  static void StopIfEnding();
};

// The one file this run has made and not yet finished, deleted when Ctrl-C, Ctrl-Break or the
// closing of the console window ends the process. The handler runs on a thread of its own; the
// file is open with FILE_SHARE_DELETE, so the deletion takes effect when the process has gone.
class ConsoleCleanup {
 public:
  static void Install();
  static void Arm(const std::wstring& path);
  static void Disarm();

  // Makes `line` and its line end what the handler writes where messages go (SetInterruptedLine).
  static void SetLine(std::string_view line);
  // Keeps `line` to take over from the current one at TakeLineOnceWritten.
  static void SetLineOnceWritten(std::string_view line);
  // Makes the line kept by SetLineOnceWritten the current one, where there is one.
  static void TakeLineOnceWritten();
};

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_INTERRUPTS_WIN32_H_
