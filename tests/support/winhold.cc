// winhold FILE MILLISECONDS READY: holds FILE open for reading without letting it be deleted,
// as a virus scanner or an indexer may, creates READY once it does, and lets go after
// MILLISECONDS. It lets the tests meet a layout file that another program holds.

#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) return 120;
  const HANDLE held = ::CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 121;
  const HANDLE ready = ::CreateFileA(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 122;
  ::CloseHandle(ready);
  ::Sleep(static_cast<DWORD>(std::atoi(argv[2])));
  ::CloseHandle(held);
  return 0;
}
