// winbreak EXE ARGS...: runs EXE in a console of its own making, with this process's standard
// output and error, and presses Ctrl-C in that console once EXE makes the file "paused" in the
// working folder (a test build of quorvel.exe does so in the middle of a write); then removes
// the file once EXE's handler waits for the write EXE is paused in (the test build makes the file
// "waiting" then), so that EXE goes on, or once EXE has ended; and exits with EXE's exit status.
// It lets the tests send a console event at one exact moment. (Wine passes Ctrl-C to a
// console's processes; Ctrl-Break to a process group it refuses.)

#include <windows.h>

#include <string>

#include "support/winchild.h"

namespace {

BOOL WINAPI Ignore(DWORD) { return TRUE; }  // the event is for EXE; winbreak stays

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 120;
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  ::FreeConsole();
  if (!::AllocConsole()) return 121;
  ::SetConsoleCtrlHandler(Ignore, TRUE);
  std::string command_line = quorvel::testing::CommandLineOf(argc, argv, 1);
  STARTUPINFOA startup = quorvel::testing::StartupWith(nullptr, output, error);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
    return 122;
  }
  for (int wait = 0; wait < 3000 && ::GetFileAttributesA("paused") == INVALID_FILE_ATTRIBUTES &&
                     ::WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
       ++wait) {
    ::Sleep(10);
  }
  const bool paused = ::GetFileAttributesA("paused") != INVALID_FILE_ATTRIBUTES;
  if (paused && !::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return 123;
  // EXE goes on only once its handler waits for it, or not at all: the event meets it paused.
  for (int wait = 0;
       paused && wait < 3000 && ::GetFileAttributesA("waiting") == INVALID_FILE_ATTRIBUTES &&
       ::WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
       ++wait) {
    ::Sleep(10);
  }
  ::DeleteFileA("paused");
  ::WaitForSingleObject(process.hProcess, 60000);
  ::DeleteFileA("waiting");
  DWORD status = 124;
  ::GetExitCodeProcess(process.hProcess, &status);
  return paused ? static_cast<int>(status) : 125;
}
