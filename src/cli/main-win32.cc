// The Windows entry: the command line as one text, taken in UTF-16 and handed on in UTF-8, split
// by Quorvel's own rules (no backslash escapes, empty quoted pairs skipped) rather than by the
// C runtime's. UTF-8 bytes are all above 127, so the splitting sees the same separators and
// quotes as in the UTF-16 text, on every Windows whatever its code page.

#include <windows.h>

#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/entry.h"
#include "platform/text-win32.h"

int main() {
  // A failing drive must end in a failure message, never in a dialog.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  const std::string module = quorvel::ModuleName(quorvel::Utf8FromWide(path), "\\/");
  std::vector<std::string> items =
      quorvel::SplitCommandLine(quorvel::Utf8FromWide(::GetCommandLineW()));
  if (!items.empty()) items.erase(items.begin());  // the program's own name
  return quorvel::RunQuorvel(items, quorvel::DefaultEnv(), module);
}
