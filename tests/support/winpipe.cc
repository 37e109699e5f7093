// winpipe NAME FILE READY: serves FILE's bytes once through the named pipe NAME (\\.\pipe\...),
// creating READY once the pipe is there, then closes it. It lets the tests hand quorvel.exe a
// layout file that is a Windows pipe.

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) return 120;
  std::ifstream in(argv[2], std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const HANDLE pipe = ::CreateNamedPipeA(argv[1], PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                         1, 64 * 1024, 64 * 1024, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return 121;
  const HANDLE ready = ::CreateFileA(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 122;
  ::CloseHandle(ready);
  if (!::ConnectNamedPipe(pipe, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) return 123;
  for (std::size_t done = 0; done < text.size();) {
    DWORD written = 0;
    if (!::WriteFile(pipe, text.data() + done, static_cast<DWORD>(text.size() - done), &written,
                     nullptr)) {
      return 124;
    }
    done += written;
  }
  ::FlushFileBuffers(pipe);
  ::DisconnectNamedPipe(pipe);
  ::CloseHandle(pipe);
  return 0;
}
