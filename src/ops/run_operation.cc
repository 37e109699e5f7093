#include "ops/run_operation.h"

#include <new>
#include <string>
#include <vector>

#include "base/catalogue.h"
#include "base/failure.h"
#include "ops/failure_lines.h"
#include "ops/message_line.h"

namespace quorvel {

int RunOperation(Env& env, int failure_status, const std::function<Ending()>& body) {
  Ending ending;
  try {
    ending = body();
  } catch (const MessageLost&) {
    throw;  // the console's failure, not the operation's: told as such, with status 1
  } catch (const Exception& failure) {
    ending = {FailureLines(failure, env), true};
  } catch (const std::bad_alloc&) {
    ending = {{Said(Text::kOutOfMemory)}, true};
  }
  // The run's last words, whichever way the body ended, written in one place. (The files the body
  // held went with it, before any handler ran.)
  std::string text;
  for (std::size_t i = 0; i < ending.lines.size(); ++i) {
    if (i != 0) text += "\r\n";
    text += ending.lines[i];
  }
  WriteLine(env, text);
  return ending.refused ? failure_status : 0;
}

void SayOnInterruption(Env& env, std::string_view line) { env.SetInterruptedLine(line); }

void SayOnceWritten(Env& env, std::string_view line) { env.SetInterruptedLineOnceWritten(line); }

}  // namespace quorvel
