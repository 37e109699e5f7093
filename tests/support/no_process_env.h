// What an Env over files in memory answers alike where the real backends would reach the process
// and its folder: it runs no process of its own and keeps no console apart, so nothing holds
// requests from outside, no interruption line is written, every name fits and may be made, and
// a name is used as it is given. MemoryEnv and PowerCutEnv derive from it.
#ifndef QUORVEL_TESTS_SUPPORT_NO_PROCESS_ENV_H_
#define QUORVEL_TESTS_SUPPORT_NO_PROCESS_ENV_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace quorvel::testing {

class NoProcessEnv : public Env {
 public:
  std::unique_ptr<InterruptionHold> HoldInterruptions() override { return nullptr; }
  void SetInterruptedLine(std::string_view) override {}
  void SetInterruptedLineOnceWritten(std::string_view) override {}
  bool MayMakeFilesIn(const std::string&) override { return true; }
  UnfitName WhyNoFileName(const std::string&) override { return UnfitName::kFits; }
  std::string CurrentFolder() override { return "."; }
  std::vector<std::string> NamesInAnyCase(const std::string&) override { return {}; }
  void KeepStandardOutputFor(const std::string&) override {}
};

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_NO_PROCESS_ENV_H_
