// The POSIX backend's answer to the signals that ask a process to end (SIGINT, SIGTERM,
// SIGHUP): the hold that makes them wait (Env::HoldInterruptions), the removal of this run's one
// unfinished file, and the line that says what the run leaves (Env::SetInterruptedLine).
#ifndef QUORVEL_PLATFORM_INTERRUPTS_POSIX_H_
#define QUORVEL_PLATFORM_INTERRUPTS_POSIX_H_

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <initializer_list>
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
  static void SetLineOnceWritten(std::string_view line) { staged_ = line; }
  // Makes the line kept by SetLineOnceWritten the current one, where there is one.
  static void TakeLineOnceWritten() {
    if (staged_.empty()) return;
    SetLine(staged_, line_fd_);
    staged_.clear();
  }

  // Makes the handler write the line to `fd` from now on.
  static void MoveLineTo(int fd) { line_fd_ = fd; }

  // Makes `line` and its line end what the handler writes to `fd` from now on. It goes into the
  // buffer the handler does not read, which then takes over in one step: a signal meanwhile
  // meets the line before it whole.
  static void SetLine(std::string_view line, int fd) {
    InstallOnce();
    const int next = line_in_use_ == 0 ? 1 : 0;
    std::array<char, kLineRoom>& buffer = lines_[next];
    const std::size_t size = std::min(line.size(), kLineRoom - 2);  // names are far shorter
    std::memcpy(buffer.data(), line.data(), size);
    std::memcpy(buffer.data() + size, "\r\n", 2);
    line_sizes_[next] = size + 2;
    line_fd_ = fd;
    std::atomic_signal_fence(std::memory_order_release);
    line_in_use_ = next;
  }

  static void Arm(const std::string& path, const struct stat& made) {
    InstallOnce();
    if (path.size() >= path_.size()) return;  // too long to keep: left to the user, rare
    armed_ = 0;
    std::memcpy(path_.data(), path.c_str(), path.size() + 1);
    device_ = made.st_dev;
    inode_ = made.st_ino;
    armed_ = 1;
  }
  static void Disarm() { armed_ = 0; }

  // Holds those signals back while it lives: a file is made and armed in one step, as far as a
  // signal can tell, and a write of several steps ends whole; one that came meanwhile is
  // delivered when the hold goes (to the handler, once a file was armed, or else to its own
  // action). Two system calls, nothing installed.
  class Hold {
   public:
    Hold() {
      sigset_t held;
      sigemptyset(&held);
      for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal_number);
      ::sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~Hold() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    sigset_t previous_;
  };

 private:
  static void InstallOnce() {
    static const bool installed = [] {
      // Held meanwhile, so that a signal ignored at start meets no handler in between.
      const Hold hold;
      struct sigaction action {};
      action.sa_handler = Handle;
      action.sa_flags = SA_RESETHAND;  // the signal's own action on the way out
      sigemptyset(&action.sa_mask);
      for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        // Installed and asked in one call; a signal ignored at start (nohup and the like) gets
        // its ignoring back and stays ignored.
        struct sigaction previous;
        if (::sigaction(signal_number, &action, &previous) == 0 && previous.sa_handler == SIG_IGN) {
          ::sigaction(signal_number, &previous, nullptr);
        }
      }
      return true;
    }();
    (void)installed;
  }

  static void Handle(int signal_number) {
    const int saved = errno;
    struct stat now;
    if (armed_ != 0 && ::lstat(path_.data(), &now) == 0 && now.st_dev == device_ &&
        now.st_ino == inode_) {
      ::unlink(path_.data());
    }
    if (const int in_use = line_in_use_; in_use >= 0) {
      std::atomic_signal_fence(std::memory_order_acquire);
      const char* at = lines_[in_use].data();
      for (std::size_t left = line_sizes_[in_use]; left > 0;) {
        const ssize_t wrote = ::write(line_fd_, at, left);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;  // nowhere to say it: the end is the same
        at += wrote;
        left -= static_cast<std::size_t>(wrote);
      }
    }
    errno = saved;
    ::raise(signal_number);  // delivered as the handler returns, now with the default action
  }

  static inline std::array<char, PATH_MAX> path_{};
  static inline dev_t device_ = 0;
  static inline ino_t inode_ = 0;
  static inline volatile sig_atomic_t armed_ = 0;
  // Room for a line that names two files of the longest names, and the words between.
  static constexpr std::size_t kLineRoom = 3 * PATH_MAX;
  static inline std::array<std::array<char, kLineRoom>, 2> lines_{};
  static inline std::array<std::size_t, 2> line_sizes_{};
  static inline volatile sig_atomic_t line_in_use_ = -1;  // none yet
  static inline volatile sig_atomic_t line_fd_ = STDOUT_FILENO;
  static inline std::string staged_;  // never read by the handler
};

class PosixInterruptionHold final : public InterruptionHold {
  SignalCleanup::Hold hold_;
};

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_INTERRUPTS_POSIX_H_
