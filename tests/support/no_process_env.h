// What an Env over files in memory answers alike where the real backends would reach the process
// and its folder: it runs no process of its own and keeps no console apart, so nothing holds
// requests from outside, no interruption line is written, every name fits and may be made, and
// a name is used as it is given. MemoryEnv and PowerCutEnv derive from it.
#ifndef QUORVEL_TESTS_SUPPORT_NO_PROCESS_ENV_H_
#define QUORVEL_TESTS_SUPPORT_NO_PROCESS_ENV_H_

#include <cctype>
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

 protected:
  // Env::NamesEndingIn over the names of `names` (a map by name): those right in `folder`.
  template <typename Map>
  static std::vector<std::string> NamesEndingAmong(const Map& names, const std::string& folder,
                                                   std::string_view ending) {
    std::vector<std::string> found;
    for (const auto& entry : names) {
      const std::string& name = entry.first;
      if (!name.starts_with(folder) || name.size() <= folder.size() + ending.size() ||
          name.find('/', folder.size()) != std::string::npos) {
        continue;
      }
      std::string end = name.substr(name.size() - ending.size());
      for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (end == ending) found.push_back(name);
    }
    return found;
  }
};

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_NO_PROCESS_ENV_H_
