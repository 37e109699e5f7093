// wintaken COUNT EXE ARGS...: starts EXE suspended, makes the first COUNT temporary names it
// would try beside a layout file in the working folder (.quorvel-PID-0.tmp on, holding
// "planted"), lets it run, and exits with its exit status. It lets the tests take the temporary
// names of a run whose process number is known only once it exists: some of them, or all 101.

#include <windows.h>

#include <cstdlib>
#include <string>

#include "support/winchild.h"

int main(int argc, char** argv) {
  if (argc < 3) return 120;
  const int count = std::atoi(argv[1]);
  std::string command_line = quorvel::testing::CommandLineOf(argc, argv, 2);
  STARTUPINFOA startup = quorvel::testing::StartupWith(::GetStdHandle(STD_INPUT_HANDLE),
                                                       ::GetStdHandle(STD_OUTPUT_HANDLE),
                                                       ::GetStdHandle(STD_ERROR_HANDLE));
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &process)) {
    return 121;
  }
  for (int attempt = 0; attempt < count; ++attempt) {
    const std::string name =
        ".quorvel-" + std::to_string(process.dwProcessId) + "-" + std::to_string(attempt) + ".tmp";
    const HANDLE planted = ::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (planted == INVALID_HANDLE_VALUE) return 122;
    DWORD written = 0;
    ::WriteFile(planted, "planted\n", 8, &written, nullptr);
    ::CloseHandle(planted);
  }
  ::ResumeThread(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 123;
  ::GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
