/*
 * Backs Env with two maps of named bytes, so that a test can set up a game, run an operation and
 * look at what it left. Handles for random access and for reading refer straight into a map entry,
 * so a write shows at once in the maps and in the other handles on that entry. The entry must
 * outlive them: adding other names is fine, as std::map keeps its references valid, but erasing an
 * open file is not. Random access looks in `span_files` first, then in `files`, and its locks go
 * through TakeLock, which plays the part of the runs in `other_runs`.
 */
#include "support/memory_env.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "base/failure.h"

namespace quorvel::testing {
namespace {

// Made from the name alone: a file removed and made again under its name keeps its identity, and
// `a` and `./a` are hashed as different names.
FileIdentity IdentityOf(const std::string& path) {
  return {1, static_cast<std::uint64_t>(std::hash<std::string>{}(path))};
}

// Looks in `files` alone, so a span file is found only where the caller has tried `span_files`
// first, as OpenReadWrite does.
std::vector<std::uint8_t>& Existing(MemoryEnv& env, const std::string& path) {
  auto it = env.files.find(path);
  if (it == env.files.end()) RaiseIoError(kCodeFileNotFound);
  return it->second;
}

// Both maps count, because a plain file under a span file's name would be hidden from
// OpenReadWrite.
bool Taken(const MemoryEnv& env, const std::string& path) {
  return env.files.contains(path) || env.span_files.contains(path);
}

class MemoryRandomAccessFile final : public RandomAccessFile {
 public:
  // `identity_` is declared before `path_`, so it hashes the parameter before the string is moved
  // out of it; the order of the two fields matters.
  MemoryRandomAccessFile(MemoryEnv& env, std::vector<std::uint8_t>& bytes, std::string path)
      : env_(env), bytes_(bytes), identity_(IdentityOf(path)), path_(std::move(path)) {}
  void ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t size) override {
    // The first test keeps the subtraction from wrapping below zero. In a file of 10 bytes, 3
    // bytes at offset 8 fail, as 10 - 8 = 2 < 3, and nothing is copied.
    if (offset > bytes_.size() || bytes_.size() - offset < size) RaiseIoError(kCodeShortRead);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), size, data);
  }
  void Reserve(std::uint64_t, std::size_t) override {}
  void WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override {
    // A write past the end grows the file, with zeros in the gap: 2 bytes at offset 6 of a 4-byte
    // file make it 8 bytes long, bytes 4 and 5 being zero.
    if (offset + size > bytes_.size()) bytes_.resize(static_cast<std::size_t>(offset + size));
    std::copy_n(data, size, bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  std::uint64_t Size() const override { return bytes_.size(); }
  FileIdentity Identity() const override { return identity_; }
  bool CopyToFreeName(const std::string& to) override {
    if (Taken(env_, to)) return false;
    const std::vector<std::uint8_t> copy = bytes_;
    env_.files[to] = copy;
    return true;
  }
  void Truncate(std::uint64_t length) override { bytes_.resize(static_cast<std::size_t>(length)); }
  void Sync() override {}
  Locked Lock(LockKind kind, std::chrono::milliseconds) override {
    return env_.TakeLock(path_, kind);
  }
  void Close() override {}

 private:
  MemoryEnv& env_;
  std::vector<std::uint8_t>& bytes_;
  FileIdentity identity_;
  std::string path_;
};

class SpanRandomAccessFile final : public RandomAccessFile {
 public:
  SpanRandomAccessFile(MemoryEnv& env, MemoryEnv::SpanFile& file, std::string path)
      : env_(env), file_(file), identity_(IdentityOf(path)), path_(std::move(path)) {}
  void ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t size) override {
    // Past `size` the read fails as a short read, which a caller can handle; inside `size` but
    // outside the held spans, At aborts.
    if (offset > file_.size || file_.size - offset < size) RaiseIoError(kCodeShortRead);
    std::copy_n(At(offset, size), size, data);
  }
  void WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override {
    // A span file never grows: At aborts unless one held span takes the whole write.
    std::copy_n(data, size, At(offset, size));
  }
  void Reserve(std::uint64_t, std::size_t) override {}
  std::uint64_t Size() const override { return file_.size; }
  FileIdentity Identity() const override { return identity_; }
  bool CopyToFreeName(const std::string& to) override {
    if (Taken(env_, to)) return false;
    const MemoryEnv::SpanFile copy = file_;
    env_.span_files[to] = copy;
    return true;
  }
  void Truncate(std::uint64_t) override { std::abort(); }  // never a layout file
  void Sync() override {}
  Locked Lock(LockKind kind, std::chrono::milliseconds) override {
    return env_.TakeLock(path_, kind);
  }
  void Close() override {}

 private:
  // Turns an offset in the file into a place in `bytes`, where `start` sums the sizes of the spans
  // passed over. With spans of 4 bytes at 100 and 8 bytes at 200, offset 202 is byte 4 + 2 = 6. A
  // transfer must fit in a single span, even where two spans touch.
  std::uint8_t* At(std::uint64_t offset, std::size_t size) {
    std::size_t start = 0;
    for (const FileSpan& span : file_.spans) {
      if (offset >= span.offset && offset + size <= std::uint64_t{span.offset} + span.size) {
        return file_.bytes.data() + start + (offset - span.offset);
      }
      start += span.size;
    }
    std::abort();  // a transfer outside what the file holds
  }

  MemoryEnv& env_;
  MemoryEnv::SpanFile& file_;
  FileIdentity identity_;
  std::string path_;
};

// A file opened for reading only: a write to it is a bug of the caller's.
class ReadOnlyFile final : public RandomAccessFile {
 public:
  explicit ReadOnlyFile(std::unique_ptr<RandomAccessFile> base) : base_(std::move(base)) {}
  void ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t size) override {
    base_->ReadAt(offset, data, size);
  }
  void WriteAt(std::uint64_t, const std::uint8_t*, std::size_t) override { std::abort(); }
  // Reserve and Sync abort as well, though the wrapped files do nothing on them, so that code
  // preparing or flushing a write through a read-only handle is caught.
  void Reserve(std::uint64_t, std::size_t) override { std::abort(); }
  std::uint64_t Size() const override { return base_->Size(); }
  FileIdentity Identity() const override { return base_->Identity(); }
  bool CopyToFreeName(const std::string& to) override { return base_->CopyToFreeName(to); }
  void Truncate(std::uint64_t) override { std::abort(); }
  void Sync() override { std::abort(); }
  Locked Lock(LockKind kind, std::chrono::milliseconds wait) override {
    return base_->Lock(kind, wait);
  }
  void Close() override { base_->Close(); }

 private:
  std::unique_ptr<RandomAccessFile> base_;
};

class MemorySequentialFile final : public SequentialFile {
 public:
  // Reads the env's own bytes, which stay put while the file is open.
  MemorySequentialFile(MemoryEnv& env, const std::vector<std::uint8_t>& bytes,
                       FileIdentity identity)
      : env_(env), bytes_(bytes), identity_(identity) {}
  std::size_t Read(std::uint8_t* data, std::size_t size) override {
    // `position_` never passes the end, so the difference cannot wrap while the vector keeps its
    // length. Reads of 4 from 10 bytes return 4, 4, 2 and then 0.
    const std::size_t count = std::min(size, bytes_.size() - position_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), count, data);
    position_ += count;
    return count;
  }
  FileIdentity Identity() const override { return identity_; }
  void CopyOver(const std::string& to) override {
    const std::vector<std::uint8_t> copy = bytes_;
    env_.files[to] = copy;
  }
  void Close() override {}

 private:
  MemoryEnv& env_;
  const std::vector<std::uint8_t>& bytes_;
  std::size_t position_ = 0;
  FileIdentity identity_;
};

class MemoryOutputFile final : public OutputFile {
 public:
  MemoryOutputFile(MemoryEnv& env, std::string path)
      : env_(env), path_(std::move(path)), existed_(env.files.contains(path_)) {}
  FileIdentity Identity() const override { return IdentityOf(path_); }
  OutputKind Kind() const override {
    return existed_ ? OutputKind::kExistingFile : OutputKind::kNewFile;
  }
  // Starts at the first byte on each call; for a name not yet in `files` it raises
  // kCodeFileNotFound.
  std::unique_ptr<SequentialFile> OldText() override { return env_.OpenForReading(path_); }
  void Replace(std::string_view content) override {
    env_.files[path_].assign(content.begin(), content.end());
  }

 private:
  MemoryEnv& env_;
  std::string path_;
  // Settled when the file is opened, so Kind still says kNewFile after Replace has made the entry.
  bool existed_;
};

}  // namespace

std::unique_ptr<RandomAccessFile> MemoryEnv::OpenReadWrite(const std::string& path) {
  if (auto it = span_files.find(path); it != span_files.end()) {
    return std::make_unique<SpanRandomAccessFile>(*this, it->second, path);
  }
  return std::make_unique<MemoryRandomAccessFile>(*this, Existing(*this, path), path);
}

std::unique_ptr<RandomAccessFile> MemoryEnv::OpenReadOnly(const std::string& path) {
  return std::make_unique<ReadOnlyFile>(OpenReadWrite(path));
}

std::unique_ptr<SequentialFile> MemoryEnv::OpenForReading(const std::string& path) {
  return std::make_unique<MemorySequentialFile>(*this, Existing(*this, path), IdentityOf(path));
}

std::unique_ptr<OutputFile> MemoryEnv::OpenOutput(const std::string& path) {
  return std::make_unique<MemoryOutputFile>(*this, path);
}

void MemoryEnv::MakeFileOnDisk(const std::string& path, std::string_view bytes) {
  if (Taken(*this, path)) RaiseIoError(kCodeNamesTaken);
  files[path].assign(bytes.begin(), bytes.end());
}

Locked MemoryEnv::TakeLock(const std::string& path, LockKind kind) {
  // Comes before `other_runs` is looked at: without locks no other run is met or ended, and
  // nothing is recorded.
  if (no_locks) return Locked::kNoLocks;
  if (auto it = other_runs.find(path); it != other_runs.end()) {
    OtherRun& other = it->second;
    // Two locks that are both not exclusive go together: the other run then stays in the map and
    // this lock is taken at once.
    if (other.kind == LockKind::kExclusive || kind == LockKind::kExclusive) {
      if (other.tries > 0) {
        // With `tries` 2, the first two attempts that clash return kHeld and the third ends the
        // other run and takes the lock.
        --other.tries;
        return Locked::kHeld;
      }
      // Moved out before the erase, which destroys `other`; and called after it, so that `ends`
      // may itself change `other_runs` or take a lock on this file.
      const std::function<void()> ends = std::move(other.ends);
      other_runs.erase(it);
      if (ends) ends();
    }
  }
  locks_taken.emplace_back(path, kind);
  return Locked::kTaken;
}

void MemoryEnv::RemoveFileOnDisk(const std::string& path) { files.erase(path); }

NameFacts MemoryEnv::LookAt(const std::string& path) {
  // Reports the size the span file claims, not the few bytes held, in the same order of lookup as
  // OpenReadWrite.
  if (auto it = span_files.find(path); it != span_files.end()) {
    return {NameFacts::Kind::kFile, it->second.size, IdentityOf(path)};
  }
  if (auto it = files.find(path); it != files.end()) {
    return {NameFacts::Kind::kFile, it->second.size(), IdentityOf(path)};
  }
  return {};
}

}  // namespace quorvel::testing

namespace quorvel::testing {

std::vector<std::string> MemoryEnv::NamesEndingIn(const std::string& folder,
                                                  std::string_view ending) {
  std::vector<std::string> found = NamesEndingAmong(files, folder, ending);
  for (std::string& name : NamesEndingAmong(span_files, folder, ending)) {
    found.push_back(std::move(name));
  }
  // Each list is sorted by its map, but the two joined are not.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace quorvel::testing
