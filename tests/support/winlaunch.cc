// winlaunch EXE FILE: starts EXE with the exact command-line text that FILE holds (UTF-8), with
// this process's standard handles, and exits with its exit status. It lets the tests hand
// quorvel.exe a command line that no launcher has re-quoted.

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::wstring Wide(const std::string& text) {
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 120;
  std::ifstream in(argv[2], std::ios::binary);
  const std::string command_line{std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>()};
  if (!in.good() && !in.eof()) return 121;
  std::wstring application = Wide(argv[1]);
  std::wstring text = Wide(command_line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(application.c_str(), text.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &process)) {
    return 122;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 123;
  ::GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
