// Test helpers: a fresh temporary folder per test, and whole-file reads and writes.
#ifndef QUORVEL_TESTS_SUPPORT_SCRATCH_H_
#define QUORVEL_TESTS_SUPPORT_SCRATCH_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::testing {

// A new empty folder, removed with everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Makes `dir` the working directory for the object's life, for code that uses gp2.exe there.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& dir)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkingDirectory() { std::filesystem::current_path(previous_); }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

std::string ReadFile(const std::filesystem::path& path);
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& content);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// The names in `dir`, sorted.
std::vector<std::string> FolderNames(const std::filesystem::path& dir);

// Clears every write permission bit, as a read-only file is on Windows.
void MakeReadOnly(const std::filesystem::path& path);

// `text` as UTF-16 with its byte-order mark, as Notepad saves "Unicode".
std::string Utf16WithMark(std::u16string_view text, bool big_endian);

// The lines of `text` split at CR LF (a trailing CR LF ends the last line).
std::vector<std::string> SplitCrLf(const std::string& text);

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_SCRATCH_H_
