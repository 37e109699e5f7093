/*
 * Runs KeepsWindowOpen over a table of console situations and expects a wait only when the process
 * list holds just this run, input and output are both the console, and Wine is absent.
 */
#include "cli/window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quorvel {
namespace {

TEST(KeepsWindowOpenTest, OnlyAConsoleOfItsOwn) {
  constexpr std::uint32_t kSelf = 4242;
  struct Case {
    const char* what;
    // A count of one is not enough: {1000} alone must give false, as must kSelf beside 1000 in
    // either order.
    std::vector<std::uint32_t> processes;
    bool input_is_console;
    bool output_is_console;
    bool under_wine;
    bool waits;
  };
  const Case cases[] = {
      {"started from Explorer", {kSelf}, true, true, false, true},
      {"from a Command Prompt", {kSelf, 1000}, true, true, false, false},
      {"from a prompt, listed first", {1000, kSelf}, true, true, false, false},
      {"from a script in a prompt", {kSelf, 1000, 1001}, true, true, false, false},
      {"output redirected", {kSelf}, true, false, false, false},
      {"input redirected", {kSelf}, false, true, false, false},
      {"no console at all", {}, false, false, false, false},
      {"another's console alone", {1000}, true, true, false, false},
      {"under Wine from a Linux terminal", {kSelf}, true, true, true, false},
  };
  for (const Case& c : cases) {
    // A failed row is named by its text, and the rows after it still run.
    EXPECT_EQ(
        KeepsWindowOpen(c.processes, kSelf, c.input_is_console, c.output_is_console, c.under_wine),
        c.waits)
        << c.what;
  }
}

}  // namespace
}  // namespace quorvel
