/*
 * Puts a counted step in front of file and console operations, so that a fault can be raised
 * before the real call is made. The opening methods wrap the target's file in one of the classes
 * below, and these report back to the same FaultyEnv, so one running count covers the environment
 * and all the files opened through it. The step names sort operations into kinds, which the
 * repeated fault and last_of() go by.
 */
#include "support/faulty_env.h"

#include "base/failure.h"

namespace quorvel::testing {
namespace {

// Owns the real file but only refers to the environment, which must therefore outlive it.
class FaultyRandomAccessFile final : public RandomAccessFile {
 public:
  FaultyRandomAccessFile(FaultyEnv& env, std::unique_ptr<RandomAccessFile> base)
      : env_(env), base_(std::move(base)) {}
  void ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t size) override {
    env_.Step("game read");
    base_->ReadAt(offset, data, size);
  }
  void WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override {
    env_.Step("game write");
    base_->WriteAt(offset, data, size);
    // Counted only after the real write returns, so a faulted write is left out. No step lies
    // between, so operations_ is still this write's number when it is stored as the last game
    // write.
    env_.CountGameWrite();
  }
  void Reserve(std::uint64_t offset, std::size_t size) override {
    env_.Step("game reserve");
    base_->Reserve(offset, size);
  }
  // No step here, nor in Identity and LockHolder: asking does not shift the number of any later
  // operation.
  std::uint64_t Size() const override { return base_->Size(); }
  FileIdentity Identity() const override { return base_->Identity(); }
  bool CopyToFreeName(const std::string& to) override {
    env_.Step("game copy");
    return base_->CopyToFreeName(to);
  }
  void Truncate(std::uint64_t length) override {
    env_.Step("truncate");
    base_->Truncate(length);
  }
  void Sync() override {
    env_.Step("game flush");
    base_->Sync();
  }
  Locked Lock(LockKind kind, std::chrono::milliseconds wait) override {
    env_.Step("game lock");
    return base_->Lock(kind, wait);
  }
  std::optional<unsigned> LockHolder() const override { return base_->LockHolder(); }
  void Close() override {
    // A fault here leaves the real file unclosed until base_ is destroyed.
    env_.Step("game close");
    base_->Close();
  }

 private:
  FaultyEnv& env_;
  std::unique_ptr<RandomAccessFile> base_;
};

class FaultySequentialFile final : public SequentialFile {
 public:
  FaultySequentialFile(FaultyEnv& env, std::unique_ptr<SequentialFile> base)
      : env_(env), base_(std::move(base)) {}
  std::size_t Read(std::uint8_t* data, std::size_t size) override {
    env_.Step("layout read");
    return base_->Read(data, size);
  }
  FileIdentity Identity() const override { return base_->Identity(); }
  void CopyOver(const std::string& to) override {
    env_.Step("layout copy");
    base_->CopyOver(to);
  }
  void Close() override {
    env_.Step("layout close");
    base_->Close();
  }

 private:
  FaultyEnv& env_;
  std::unique_ptr<SequentialFile> base_;
};

class FaultyOutputFile final : public OutputFile {
 public:
  FaultyOutputFile(FaultyEnv& env, std::unique_ptr<OutputFile> base)
      : env_(env), base_(std::move(base)) {}
  FileIdentity Identity() const override { return base_->Identity(); }
  OutputKind Kind() const override { return base_->Kind(); }
  std::unique_ptr<SequentialFile> OldText() override {
    // Shares its kind with OpenForReading, so a repeated fault on "layout open" hits both.
    env_.Step("layout open");
    return std::make_unique<FaultySequentialFile>(env_, base_->OldText());
  }
  void Replace(std::string_view content) override {
    // The whole replacement is one step, and a fault comes before any of it is begun.
    env_.Step("layout replace");
    base_->Replace(content);
  }

 private:
  FaultyEnv& env_;
  std::unique_ptr<OutputFile> base_;
};

}  // namespace

void FaultyEnv::Step(const char* what) {
  ++operations_;
  // With fail_at_ 3 and fail_on_ set, steps 1 and 2 pass and step 3, say a "game write", fails; a
  // "game close" as step 4 passes, and a "game write" as step 5 fails again. Before the first
  // fault failed_operation_ is empty and matches no kind. As counting starts at 1, a fail_at_ of 0
  // is never met.
  if (operations_ == fail_at_ || (fail_on_ && failed_operation_ == what)) {
    // Stored before raising, since fired() and failed_operation() read it after the fault.
    failed_operation_ = what;
    RaiseIoError(code_);
  }
  // A faulted step does not get here, so its kind keeps the number of its last step let through.
  last_of_[what] = operations_;
}

std::unique_ptr<RandomAccessFile> FaultyEnv::OpenReadWrite(const std::string& path) {
  Step("game open");
  return std::make_unique<FaultyRandomAccessFile>(*this, target().OpenReadWrite(path));
}

std::unique_ptr<RandomAccessFile> FaultyEnv::OpenReadOnly(const std::string& path) {
  // The same kind as OpenReadWrite: last_of("game open") does not tell the two apart.
  Step("game open");
  return std::make_unique<FaultyRandomAccessFile>(*this, target().OpenReadOnly(path));
}

std::unique_ptr<SequentialFile> FaultyEnv::OpenForReading(const std::string& path) {
  Step("layout open");
  return std::make_unique<FaultySequentialFile>(*this, target().OpenForReading(path));
}

std::unique_ptr<OutputFile> FaultyEnv::OpenOutput(const std::string& path) {
  Step("layout open for writing");
  return std::make_unique<FaultyOutputFile>(*this, target().OpenOutput(path));
}

void FaultyEnv::MakeFileOnDisk(const std::string& path, std::string_view bytes) {
  Step("journal make");
  target().MakeFileOnDisk(path, bytes);
}

void FaultyEnv::RemoveFileOnDisk(const std::string& path) {
  // A fault leaves the file where it was, as the target is not called.
  Step("journal remove");
  target().RemoveFileOnDisk(path);
}

void FaultyEnv::WriteMessageBytes(std::string_view bytes) {
  Step("console write");
  // Not forwarded to the target; the bytes of a faulted write are missing from console().
  console_ += bytes;
}

}  // namespace quorvel::testing
