/*
 * Plays a disk with a cache in front of it, to show what is left when the power goes between any
 * two counted operations. Handles keep a name and look the file up on every use; writes change
 * `cached` and are noted in `unflushed`, and Sync brings `disk` level with the cache. Operations
 * that count call Step before they change anything, so the one that is cut leaves no trace. A test
 * runs the program until PowerCut is thrown, then takes Disk() as the files of a new PowerCutEnv.
 */
#include "support/power_cut_env.h"

#include <algorithm>
#include <functional>

#include "base/failure.h"

namespace quorvel::testing {
namespace {

// Depends on the name only, so handles on one name agree, whatever has been written in between.
FileIdentity IdentityOf(const std::string& path) {
  return {7, static_cast<std::uint64_t>(std::hash<std::string>{}(path))};
}

class CutRandomAccessFile final : public RandomAccessFile {
 public:
  CutRandomAccessFile(PowerCutEnv& env, std::string path, bool writable)
      : env_(env), path_(std::move(path)), writable_(writable) {}
  void ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t size) override {
    // Reads count too, so a cut can fall between a read and the write that follows it.
    env_.Step();
    const std::vector<std::uint8_t>& bytes = env_.FileNamed(path_).cached;
    if (offset > bytes.size() || bytes.size() - offset < size) RaiseIoError(kCodeShortRead);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), size, data);
  }
  void WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override {
    // Checked before Step, so a write through a read-only handle aborts even where the power was
    // due to go.
    if (!writable_) std::abort();  // a bug of the caller's
    env_.Step();
    PowerCutEnv::File& file = env_.FileNamed(path_);
    std::vector<std::uint8_t>& bytes = file.cached;
    if (offset + size > bytes.size()) bytes.resize(static_cast<std::size_t>(offset + size));
    std::copy_n(data, size, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    // Keeps its own copy of the bytes, since the caller's buffer may be gone when Disk() replays
    // the write.
    file.unflushed.push_back({offset, std::vector<std::uint8_t>(data, data + size)});
  }
  void Reserve(std::uint64_t, std::size_t) override {}
  std::uint64_t Size() const override { return env_.FileNamed(path_).cached.size(); }
  FileIdentity Identity() const override { return IdentityOf(path_); }
  // As the backends make it: whole, on the disk, and named there, or not at all.
  bool CopyToFreeName(const std::string& to) override {
    // A copy that is made counts as two operations, this one and that of MakeFileOnDisk; a refused
    // one counts as one. A cut between the two leaves no file under `to`.
    env_.Step();
    if (env_.InCache(to)) return false;
    env_.MakeFileOnDisk(
        to, std::string_view(reinterpret_cast<const char*>(env_.FileNamed(path_).cached.data()),
                             env_.FileNamed(path_).cached.size()));
    return true;
  }
  void Truncate(std::uint64_t length) override {
    env_.Step();
    // Shortens or lengthens the cached bytes only: the disk keeps its old length until Sync.
    env_.FileNamed(path_).cached.resize(static_cast<std::size_t>(length));
  }
  void Sync() override {
    env_.Step();
    PowerCutEnv::File& file = env_.FileNamed(path_);
    // Copies the whole cached content, so a Truncate or Replace since the last flush reaches the
    // disk here as well. It leaves `named_on_disk` as it was.
    file.disk = file.cached;
    file.unflushed.clear();
  }
  // One run at a time here, and a lock is nothing the disk keeps.
  Locked Lock(LockKind, std::chrono::milliseconds) override { return Locked::kTaken; }
  void Close() override {}

 private:
  PowerCutEnv& env_;
  std::string path_;
  bool writable_;
};

class CutSequentialFile final : public SequentialFile {
 public:
  CutSequentialFile(PowerCutEnv& env, std::string path) : env_(env), path_(std::move(path)) {}
  std::size_t Read(std::uint8_t* data, std::size_t size) override {
    env_.Step();
    const std::vector<std::uint8_t>& bytes = env_.FileNamed(path_).cached;
    const std::size_t count = std::min(size, bytes.size() - position_);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(position_), count, data);
    position_ += count;
    return count;
  }
  FileIdentity Identity() const override { return IdentityOf(path_); }
  // The runs here make no copy of a layout file: one asked for is refused.
  void CopyOver(const std::string&) override { RaiseIoError(kCodeAccessDenied); }
  void Close() override {}

 private:
  PowerCutEnv& env_;
  std::string path_;
  std::size_t position_ = 0;
};

class CutOutputFile final : public OutputFile {
 public:
  CutOutputFile(PowerCutEnv& env, std::string path, bool existed)
      : env_(env), path_(std::move(path)), existed_(existed) {}
  FileIdentity Identity() const override { return IdentityOf(path_); }
  OutputKind Kind() const override {
    return existed_ ? OutputKind::kExistingFile : OutputKind::kNewFile;
  }
  std::unique_ptr<SequentialFile> OldText() override { return env_.OpenForReading(path_); }
  void Replace(std::string_view content) override {
    env_.Step();
    // Not noted in `unflushed`: the new text is in the cache alone, and Disk() gives the old bytes
    // even with `some_writes`.
    env_.FileNamed(path_).cached.assign(content.begin(), content.end());
  }

 private:
  PowerCutEnv& env_;
  std::string path_;
  bool existed_;
};

}  // namespace

PowerCutEnv::PowerCutEnv(const Files& files, int cut_after) : cut_after_(cut_after) {
  for (const auto& [name, bytes] : files) {
    // Cached and disk bytes start out equal, with the name on the disk and no write waiting; the
    // values follow the order of File's fields.
    files_[name] = File{bytes, bytes, true, {}};
    cached_[name] = true;
  }
}

void PowerCutEnv::Step() {
  // With `cut_after` 3, operations 1 to 3 go through and the fourth call throws. The count then
  // stays at 3, so every later call throws too: nothing that counts can run after the cut, not
  // even in a destructor or handler.
  if (cut_after_ != 0 && operations_ == cut_after_) throw PowerCut{};
  ++operations_;
}

PowerCutEnv::File& PowerCutEnv::FileNamed(const std::string& path) {
  // Asked of `cached_`, so a handle whose file has been removed raises kCodeFileNotFound on its
  // next use.
  if (!InCache(path)) RaiseIoError(kCodeFileNotFound);
  return files_.at(path);
}

bool PowerCutEnv::InCache(const std::string& path) const { return cached_.contains(path); }

PowerCutEnv::Files PowerCutEnv::Disk(bool some_writes) const {
  Files disk;
  for (const auto& [name, file] : files_) {
    // A file that OpenOutput made is left out, since its name has not reached the disk.
    if (!file.named_on_disk) continue;
    std::vector<std::uint8_t> bytes = file.disk;
    // Takes the first, third, fifth write and so on, over the flushed bytes. Of three 4-byte
    // writes at 0, 4 and 8 to an empty file, the first and last land: 12 bytes, with zeros at 4 to
    // 7.
    for (std::size_t i = 0; some_writes && i < file.unflushed.size(); i += 2) {
      const File::Write& write = file.unflushed[i];
      if (write.offset + write.bytes.size() > bytes.size()) {
        bytes.resize(static_cast<std::size_t>(write.offset + write.bytes.size()));
      }
      std::copy(write.bytes.begin(), write.bytes.end(),
                bytes.begin() + static_cast<std::ptrdiff_t>(write.offset));
    }
    disk[name] = std::move(bytes);
  }
  return disk;
}

PowerCutEnv::Files PowerCutEnv::Cache() const {
  Files cache;
  for (const auto& [name, file] : files_) {
    if (InCache(name)) cache[name] = file.cached;
  }
  return cache;
}

std::unique_ptr<RandomAccessFile> PowerCutEnv::OpenReadWrite(const std::string& path) {
  Step();
  // Called only for its check: a missing name fails on opening, not at the first read.
  FileNamed(path);
  return std::make_unique<CutRandomAccessFile>(*this, path, true);
}

std::unique_ptr<RandomAccessFile> PowerCutEnv::OpenReadOnly(const std::string& path) {
  Step();
  FileNamed(path);
  return std::make_unique<CutRandomAccessFile>(*this, path, false);
}

std::unique_ptr<SequentialFile> PowerCutEnv::OpenForReading(const std::string& path) {
  Step();
  FileNamed(path);
  return std::make_unique<CutSequentialFile>(*this, path);
}

std::unique_ptr<OutputFile> PowerCutEnv::OpenOutput(const std::string& path) {
  Step();
  // Asked before the entry is made below, or Kind would take each new file for an existing one.
  const bool existed = InCache(path);
  if (!existed) {
    files_[path] = File{};
    cached_[path] = true;
  }
  return std::make_unique<CutOutputFile>(*this, path, existed);
}

void PowerCutEnv::MakeFileOnDisk(const std::string& path, std::string_view bytes) {
  Step();
  if (InCache(path)) RaiseIoError(kCodeNamesTaken);
  // Copied before `files_` changes, as `bytes` may point into a file of this same Env, as it does
  // in CopyToFreeName.
  const std::vector<std::uint8_t> content(bytes.begin(), bytes.end());
  files_[path] = File{content, content, true, {}};
  cached_[path] = true;
}

void PowerCutEnv::RemoveFileOnDisk(const std::string& path) {
  Step();
  cached_.erase(path);
  files_.erase(path);
}

NameFacts PowerCutEnv::LookAt(const std::string& path) {
  // Like the sizes and identities, this counts no operation; a Step added here would move every
  // later cut.
  if (!InCache(path)) return {};
  return {NameFacts::Kind::kFile, files_.at(path).cached.size(), IdentityOf(path)};
}

void PowerCutEnv::WriteMessageBytes(std::string_view bytes) {
  Step();
  console_ += bytes;
}

}  // namespace quorvel::testing

namespace quorvel::testing {

std::vector<std::string> PowerCutEnv::NamesEndingIn(const std::string& folder,
                                                    std::string_view ending) {
  std::vector<std::string> found;
  // `ending` must be in lower case, as only the name's end is lowered. In folder `a/` with `.exe`,
  // `a/X.EXE` is found, but not `a/.exe`, which has nothing before the ending, nor `a/b/x.exe`,
  // which lies deeper.
  for (std::string& name : NamesEndingAmong(files_, folder, ending)) {
    if (InCache(name)) found.push_back(std::move(name));
  }
  return found;
}

}  // namespace quorvel::testing
