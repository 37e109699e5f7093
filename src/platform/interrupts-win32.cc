#include "platform/interrupts-win32.h"

#include <atomic>
#include <cstdlib>

#include "platform/files-win32.h"
#include "platform/test_hooks-win32.h"

namespace quorvel {
namespace {

std::atomic<int> holds{0};
std::atomic<bool> ending{false};  // the handler is ending the process

// Never freed: the run's own thread may end the process while the handler reads the line.
SRWLOCK line_lock = SRWLOCK_INIT;
std::string* const line = new std::string;
std::string* const staged = new std::string;  // never read by the handler

std::wstring armed_path;
std::atomic<bool> armed{false};

BOOL WINAPI Handle(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    ConsoleHold::WaitForTheWrite();
    if (armed) ::DeleteFileW(armed_path.c_str());
    ::AcquireSRWLockShared(&line_lock);
    const std::string said = *line;
    ::ReleaseSRWLockShared(&line_lock);
    try {
      if (!said.empty()) WriteToMessageStream(said);
    } catch (...) {
      // Nowhere to say it (a closed window): the end is the same.
    }
  }
  return FALSE;  // and then the usual end of the process
}

}  // namespace

ConsoleHold::ConsoleHold() {
  ConsoleCleanup::Install();
  // Once the handler is ending the process, no write may begin that a hold would cover: this
  // thread then waits for the end. (The handler sets `ending` before it reads `holds`, and this
  // thread counts itself before it reads `ending`: one of them sees the other.) A hold inside
  // another goes on: the handler waits for the outer one anyway.
  if (holds.fetch_add(1) == 0 && ending.load()) {
    --holds;
    for (;;) ::Sleep(INFINITE);
  }
}

ConsoleHold::~ConsoleHold() {
  if (--holds == 0) PauseAfterLastHoldForTest();
}

void ConsoleHold::WaitForTheWrite() {
  ending = true;
  if (holds.load() > 0) SayHandlerWaitsForTest();
  while (holds.load() > 0) ::Sleep(1);
}

void ConsoleHold::StopIfEnding() {
  if (!ending.load() || holds.load() > 0) return;
  for (;;) ::Sleep(INFINITE);
}

void ConsoleCleanup::Install() {
  static const bool installed = [] {
    // The run's own end waits for the handler's, once that has begun.
    std::atexit(ConsoleHold::StopIfEnding);
    return ::SetConsoleCtrlHandler(Handle, TRUE) != 0;
  }();
  (void)installed;
}

void ConsoleCleanup::Arm(const std::wstring& path) {
  Install();
  armed = false;
  armed_path = path;
  armed = true;
}

void ConsoleCleanup::Disarm() { armed = false; }

void ConsoleCleanup::SetLine(std::string_view text) {
  Install();
  std::string ended(text);
  ended += "\r\n";
  ::AcquireSRWLockExclusive(&line_lock);
  line->swap(ended);
  ::ReleaseSRWLockExclusive(&line_lock);
}

void ConsoleCleanup::SetLineOnceWritten(std::string_view text) { *staged = text; }

void ConsoleCleanup::TakeLineOnceWritten() {
  if (staged->empty()) return;
  SetLine(*staged);
  staged->clear();
}

}  // namespace quorvel
