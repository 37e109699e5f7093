// An Env that passes every call to another: a test double derives from it and overrides only
// what it changes, as leveldb's EnvWrapper lets it.
#ifndef QUORVEL_TESTS_SUPPORT_ENV_WRAPPER_H_
#define QUORVEL_TESTS_SUPPORT_ENV_WRAPPER_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace quorvel::testing {

// Each override hands its arguments unchanged to target_ and gives back the target's own result,
// so a double that overrides nothing behaves as its target does. Opened files come straight from
// the target: their reads and writes no longer pass through this object, and a double that wants
// to see them must wrap the returned file, as FaultyEnv does.
class EnvWrapper : public Env {
 public:
  // The target is borrowed, not owned: it must outlive this object.
  explicit EnvWrapper(Env& target) : target_(target) {}

  // A derived override reaches the real call through this. Calling its own method of the same name
  // instead would recurse without end.
  Env& target() const { return target_; }

  // Ownership of the hold passes to the caller; nothing of it is kept here.
  std::unique_ptr<InterruptionHold> HoldInterruptions() override {
    return target_.HoldInterruptions();
  }
  // Reaches whatever the target sets up for interruptions, so a double that must leave that alone
  // overrides this and the next method with empty bodies, as FaultyEnv does.
  void SetInterruptedLine(std::string_view line) override { target_.SetInterruptedLine(line); }
  void SetInterruptedLineOnceWritten(std::string_view line) override {
    target_.SetInterruptedLineOnceWritten(line);
  }
  std::unique_ptr<RandomAccessFile> OpenReadWrite(const std::string& path) override {
    return target_.OpenReadWrite(path);
  }
  std::unique_ptr<RandomAccessFile> OpenReadOnly(const std::string& path) override {
    return target_.OpenReadOnly(path);
  }
  std::unique_ptr<SequentialFile> OpenForReading(const std::string& path) override {
    return target_.OpenForReading(path);
  }
  void MakeFileOnDisk(const std::string& path, std::string_view bytes) override {
    target_.MakeFileOnDisk(path, bytes);
  }
  void RemoveFileOnDisk(const std::string& path) override { target_.RemoveFileOnDisk(path); }
  std::vector<std::string> TemporaryNamesLeftIn(const std::string& folder) override {
    return target_.TemporaryNamesLeftIn(folder);
  }
  std::unique_ptr<OutputFile> OpenOutput(const std::string& path) override {
    return target_.OpenOutput(path);
  }
  NameFacts LookAt(const std::string& path) override { return target_.LookAt(path); }
  bool MayMakeFilesIn(const std::string& folder) override { return target_.MayMakeFilesIn(folder); }
  UnfitName WhyNoFileName(const std::string& path) override { return target_.WhyNoFileName(path); }
  std::string CurrentFolder() override { return target_.CurrentFolder(); }
  std::vector<std::string> NamesEndingIn(const std::string& folder,
                                         std::string_view ending) override {
    return target_.NamesEndingIn(folder, ending);
  }
  std::vector<std::string> NamesInAnyCase(const std::string& name) override {
    return target_.NamesInAnyCase(name);
  }
  void KeepStandardOutputFor(const std::string& path) override {
    target_.KeepStandardOutputFor(path);
  }
  void WriteMessageBytes(std::string_view bytes) override { target_.WriteMessageBytes(bytes); }

 private:
  Env& target_;
};

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_ENV_WRAPPER_H_
