// The Windows entry: the command line as one text, taken in UTF-16 and handed on in UTF-8, split
// by Quorvel's own rules (no backslash escapes, empty quoted pairs skipped) rather than by the
// C runtime's. UTF-8 bytes are all above 127, so the splitting sees the same separators and
// quotes as in the UTF-16 text, on every Windows whatever its code page.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/catalogue.h"
#include "cli/args.h"
#include "cli/entry.h"
#include "cli/window.h"
#include "ops/message_line.h"
#include "platform/text-win32.h"

namespace {

// Started by a double-click, the console window is Quorvel's own and would close with it before
// its text could be read: it waits for Enter then (cli/window.h decides when).
void KeepOwnWindowOpen() {
  DWORD processes[4];
  const DWORD count = ::GetConsoleProcessList(processes, 4);
  DWORD mode = 0;
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  const bool input_is_console = ::GetConsoleMode(input, &mode) != 0;
  const bool output_is_console = ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  // Wine's own ntdll names its version: there the console is a Unix terminal's.
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const bool under_wine =
      ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
  // More processes than the list holds are never this run alone.
  const std::vector<std::uint32_t> listed(processes, processes + std::min<DWORD>(count, 4));
  if (count > 4 || !quorvel::KeepsWindowOpen(listed, ::GetCurrentProcessId(), input_is_console,
                                             output_is_console, under_wine)) {
    return;
  }
  try {  // the line a run that waits ends with
    quorvel::WriteLine(quorvel::DefaultEnv(), quorvel::Pattern(quorvel::Text::kPressEnter));
  } catch (...) {
    return;  // the window cannot show it either
  }
  // The console reads a line at a time: one read returns once Enter is pressed.
  wchar_t line[256];
  DWORD read = 0;
  ::ReadConsoleW(input, line, 256, &read, nullptr);
}

}  // namespace

int main() {
  // A failing drive must end in a failure message, never in a dialog.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  const std::string module = quorvel::ModuleName(quorvel::Utf8FromWide(path), "\\/");
  std::vector<std::string> items =
      quorvel::SplitCommandLine(quorvel::Utf8FromWide(::GetCommandLineW()));
  if (!items.empty()) items.erase(items.begin());  // the program's own name
  const int status = quorvel::RunQuorvel(items, quorvel::DefaultEnv(), module);
  KeepOwnWindowOpen();
  return status;
}
