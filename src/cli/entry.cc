#include "cli/entry.h"

#include <new>
#include <optional>

#include "base/catalogue.h"
#include "base/failure.h"
#include "ops/export.h"
#include "ops/message_line.h"
#include "ops/patch.h"
#include "ops/preview.h"
#include "ops/run_operation.h"
#include "platform/env.h"
#include "platform/names.h"

namespace quorvel {
namespace {

// The usage text's lines, the second empty.
constexpr std::optional<Text> kUsage[] = {
    Text::kUsageCommand, std::nullopt, Text::kUsageExport, Text::kUsagePatch, Text::kUsagePreview,
};

// After a layout file that was not found, where more words followed its name on the command
// line (`quorvel -d mein Layout.txt`): a name with blanks must go in double quotes, which the
// line shows, quoting what was typed. A name that stands after all is no such slip.
void HintAtQuotes(const std::vector<std::string>& arguments, Env& env) {
  try {
    if (arguments.size() < 3 || env.LookAt(arguments[1]).kind != NameFacts::Kind::kFree) return;
  } catch (const Exception&) {
    return;
  }
  std::string typed = arguments[1];
  for (std::size_t i = 2; i < arguments.size(); ++i) typed += " " + arguments[i];
  WriteLine(env,
            Said(Text::kHintQuoteTheName, {{Slot::kFile, arguments[1]},
                                           {Slot::kTyped, arguments[0] + " \"" + typed + "\""}}));
}

int Dispatch(const std::vector<std::string>& arguments, Env& env) {
  const std::string option = arguments.empty() ? "" : AsciiUpperCase(arguments[0]);
  const std::string name = arguments.size() < 2 ? "" : arguments[1];
  // A run ended from outside says what it left, from its first system call on; each operation
  // says more as it goes.
  SayOnInterruption(env, Said(Text::kInterruptedNothing));
  // A layout text bound for standard output itself gets it alone: the banner and every message
  // go to standard error then.
  if (option == "-C" && !name.empty()) env.KeepStandardOutputFor(name);
  // An empty line, the banner and an empty line, in one write.
  WriteLine(env, "\r\n" + Said(Text::kBanner) + "\r\n");
  if (!name.empty()) {
    if (option == "-C") return CreateLayoutFile(name, env);
    const int status = option == "-P"   ? PatchGameFile(name, env)
                       : option == "-D" ? PreviewPatch(name, env)
                                        : -1;
    if (status > 0) HintAtQuotes(arguments, env);
    if (status >= 0) return status;
  }
  for (const std::optional<Text> line : kUsage) WriteLine(env, line ? Pattern(*line) : "");
  return kExitOk;
}

}  // namespace

int RunQuorvel(const std::vector<std::string>& arguments, Env& env,
               const std::string& module_name) {
  try {
    return Dispatch(arguments, env);
  } catch (const Exception& failure) {
    try {
      WriteLine(env, DefaultFailureReport(failure, module_name));
    } catch (const Exception&) {
      // Standard output cannot take the report either; the status still tells.
    }
    return kExitUncaught;
  }
}

}  // namespace quorvel
