#include "platform/interrupts-posix.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace quorvel {
namespace {

// What the handler reads: fixed fields only, set before they are marked ready.
std::array<char, PATH_MAX> path{};
dev_t device = 0;
ino_t inode = 0;
volatile sig_atomic_t armed = 0;
// Room for a line that names two files of the longest names, and the words between.
constexpr std::size_t kLineRoom = 3 * PATH_MAX;
std::array<std::array<char, kLineRoom>, 2> lines{};
std::array<std::size_t, 2> line_sizes{};
volatile sig_atomic_t line_in_use = -1;  // none yet
volatile sig_atomic_t line_fd = STDOUT_FILENO;
std::string staged;  // never read by the handler

void Handle(int signal_number) {
  const int saved = errno;
  struct stat now;
  if (armed != 0 && ::lstat(path.data(), &now) == 0 && now.st_dev == device &&
      now.st_ino == inode) {
    ::unlink(path.data());
  }
  if (const int in_use = line_in_use; in_use >= 0) {
    std::atomic_signal_fence(std::memory_order_acquire);
    const char* at = lines[in_use].data();
    for (std::size_t left = line_sizes[in_use]; left > 0;) {
      const ssize_t wrote = ::write(line_fd, at, left);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) break;  // nowhere to say it: the end is the same
      at += wrote;
      left -= static_cast<std::size_t>(wrote);
    }
  }
  errno = saved;
  ::raise(signal_number);  // delivered as the handler returns, now with the default action
}

void InstallOnce() {
  static const bool installed = [] {
    // Held meanwhile, so that a signal ignored at start meets no handler in between.
    const SignalCleanup::Hold hold;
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

}  // namespace

void SignalCleanup::SetLineOnceWritten(std::string_view line) { staged = line; }

void SignalCleanup::TakeLineOnceWritten() {
  if (staged.empty()) return;
  SetLine(staged, line_fd);
  staged.clear();
}

void SignalCleanup::MoveLineTo(int fd) { line_fd = fd; }

void SignalCleanup::SetLine(std::string_view line, int fd) {
  InstallOnce();
  const int next = line_in_use == 0 ? 1 : 0;
  std::array<char, kLineRoom>& buffer = lines[next];
  const std::size_t size = std::min(line.size(), kLineRoom - 2);  // names are far shorter
  std::memcpy(buffer.data(), line.data(), size);
  std::memcpy(buffer.data() + size, "\r\n", 2);
  line_sizes[next] = size + 2;
  line_fd = fd;
  std::atomic_signal_fence(std::memory_order_release);
  line_in_use = next;
}

void SignalCleanup::Arm(const std::string& to_remove, const struct stat& made) {
  InstallOnce();
  if (to_remove.size() >= path.size()) return;  // too long to keep: left to the user, rare
  armed = 0;
  std::memcpy(path.data(), to_remove.c_str(), to_remove.size() + 1);
  device = made.st_dev;
  inode = made.st_ino;
  armed = 1;
}

void SignalCleanup::Disarm() { armed = 0; }

SignalCleanup::Hold::Hold() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal_number);
  ::sigprocmask(SIG_BLOCK, &held, &previous_);
}

SignalCleanup::Hold::~Hold() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace quorvel
