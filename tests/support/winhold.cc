// winhold FILE MILLISECONDS READY [AS]: holds FILE open for reading without letting it be
// deleted, as a virus scanner or an indexer may, creates READY once it does, and lets go after
// MILLISECONDS, or sooner once a file READY.release appears (a test that needs the file held for
// a whole run, however slow the machine, gives a long time and makes that file after the run). It
// lets the tests meet a layout file that another program holds. AS holds it as another run of
// Quorvel does: "writer" as an export writing it in place (for writing, shared for reading only),
// "reader" as a patch reading it (shared for reading only).

#include <windows.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 120;
  const std::string as = argc == 5 ? argv[4] : "";
  const DWORD access = as == "writer" ? GENERIC_WRITE : GENERIC_READ;
  const DWORD share = as.empty() ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
  const HANDLE held =
      ::CreateFileA(argv[1], access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 121;
  const HANDLE ready = ::CreateFileA(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 122;
  ::CloseHandle(ready);
  const std::string release = std::string(argv[3]) + ".release";
  const ULONGLONG until = ::GetTickCount64() + static_cast<ULONGLONG>(std::atoi(argv[2]));
  while (::GetTickCount64() < until &&
         ::GetFileAttributesA(release.c_str()) == INVALID_FILE_ATTRIBUTES) {
    ::Sleep(10);
  }
  ::CloseHandle(held);
  return 0;
}
