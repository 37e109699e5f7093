#include "cli/window.h"

namespace quorvel {

bool KeepsWindowOpen(std::span<const std::uint32_t> console_processes, std::uint32_t self,
                     bool input_is_console, bool output_is_console, bool under_wine) {
  // Both ends must be the console: Enter is read from it, and the text to read is on it.
  return !under_wine && input_is_console && output_is_console && console_processes.size() == 1 &&
         console_processes[0] == self;
}

}  // namespace quorvel
