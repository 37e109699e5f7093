// Whether a run ends by waiting for Enter: a console window of Quorvel's own stays open until
// its text is read.
#ifndef QUORVEL_CLI_WINDOW_H_
#define QUORVEL_CLI_WINDOW_H_

#include <cstdint>
#include <span>

namespace quorvel {

// Whether the console belongs to this run alone, so that it closes with the run: its processes
// (`console_processes`, as the system lists them) are `self` alone, standard input and output
// both are that console, and it is no Unix terminal's (`under_wine`: Wine lists a program run
// from a Linux shell alone on its console, and the terminal stays open). Started by a
// double-click from Explorer, a console program gets a window of its own that vanishes as it
// ends; started from a Command Prompt the console holds the prompt too, and in a script, under
// redirection or without a console nothing is to wait.
bool KeepsWindowOpen(std::span<const std::uint32_t> console_processes, std::uint32_t self,
                     bool input_is_console, bool output_is_console, bool under_wine);

}  // namespace quorvel

#endif  // QUORVEL_CLI_WINDOW_H_
