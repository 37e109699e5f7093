// The POSIX backend's answer to the signals that ask a process to end (SIGINT, SIGTERM,
// SIGHUP): the hold that makes them wait (Env::HoldInterruptions), the removal of this run's one
// unfinished file, and the line that says what the run leaves (Env::SetInterruptedLine).
#ifndef QUORVEL_PLATFORM_INTERRUPTS_POSIX_H_
#define QUORVEL_PLATFORM_INTERRUPTS_POSIX_H_

#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/env.h"

namespace quorvel {

// The one name this run has given a file it has not finished (a new layout file made through a
// dangling link, the temporary name of the new text just before the swap), removed by a signal
// that ends the process (SIGINT, SIGTERM, SIGHUP) before the signal takes its usual course; but
// only while the name still leads to the file this run made, since another run may have put its
// own file there since. Then the line that says what the run leaves (SetInterruptedLine) is
// written. The handler only reads fixed fields and calls lstat, unlink and write, all safe in a
// signal handler.
class SignalCleanup {
 public:
  // Keeps `line` to take over from the current one at TakeLineOnceWritten.
  static void SetLineOnceWritten(std::string_view line);
  // Makes the line kept by SetLineOnceWritten the current one, where there is one.
  static void TakeLineOnceWritten();

  // Makes the handler write the line to `fd` from now on.
  static void MoveLineTo(int fd);

  // Makes `line` and its line end what the handler writes to `fd` from now on. It goes into the
  // buffer the handler does not read, which then takes over in one step: a signal meanwhile
  // meets the line before it whole.
  static void SetLine(std::string_view line, int fd);

  // Makes `path`, which leads to `made`, the name the handler removes (a path too long to keep
  // is left to the user: rare).
  static void Arm(const std::string& path, const struct stat& made);
  static void Disarm();

  // Holds those signals back while it lives: a file is made and armed in one step, as far as a
  // signal can tell, and a write of several steps ends whole; one that came meanwhile is
  // delivered when the hold goes (to the handler, once a file was armed, or else to its own
  // action). Two system calls, nothing installed.
  class Hold {
   public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    sigset_t previous_;
  };
};

class PosixInterruptionHold final : public InterruptionHold {
  SignalCleanup::Hold hold_;
};

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_INTERRUPTS_POSIX_H_
