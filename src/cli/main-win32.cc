// The Windows entry: the command line as one text, split by Quorvel's own rules (no backslash
// escapes, empty quoted pairs skipped) rather than by the C runtime's.

#include <windows.h>

#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/entry.h"

int main() {
  // A failing drive must end in a failure message, never in a dialog.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  char path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string module = quorvel::ModuleName(std::string_view(path, length), "\\/");
  std::vector<std::string> items = quorvel::SplitCommandLine(::GetCommandLineA());
  if (!items.empty()) items.erase(items.begin());  // the program's own name
  return quorvel::RunQuorvel(items, quorvel::DefaultEnv(), module);
}
