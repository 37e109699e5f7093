// An Env over files in memory that knows, for every file, what of it is on the disk and what
// only in the system's cache, as leveldb's fault-injection Env does: a file's bytes reach the
// disk when it is flushed (RandomAccessFile::Sync, Env::MakeFileOnDisk), a name when its folder
// is (MakeFileOnDisk, RemoveFileOnDisk). After operation `cut_after` the power goes: PowerCut is
// thrown, and Disk() gives what a machine started again finds.
#ifndef QUORVEL_TESTS_SUPPORT_POWER_CUT_ENV_H_
#define QUORVEL_TESTS_SUPPORT_POWER_CUT_ENV_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/env.h"
#include "support/no_process_env.h"

namespace quorvel::testing {

// Thrown when the power goes: no failure of the program's, so nothing of it catches this.
struct PowerCut {};

class PowerCutEnv final : public NoProcessEnv {
 public:
  using Files = std::map<std::string, std::vector<std::uint8_t>>;

  // `files` stand on the disk, whole. `cut_after` counts operations from 1; 0 never cuts.
  PowerCutEnv(const Files& files, int cut_after);

  // What the disk holds now: every file whose name reached it, with the bytes that reached it
  // and, with `some_writes`, every other write made since the file's last flush as well (a
  // disk writes the system's cache back in no order the program knows).
  Files Disk(bool some_writes = false) const;
  // What the running program sees: every name, with every byte written.
  Files Cache() const;
  int operations() const { return operations_; }
  const std::string& console() const { return console_; }

  // Counts one operation; the power goes once `cut_after` of them are through.
  void Step();

  std::unique_ptr<RandomAccessFile> OpenReadWrite(const std::string& path) override;
  std::unique_ptr<RandomAccessFile> OpenReadOnly(const std::string& path) override;
  std::unique_ptr<SequentialFile> OpenForReading(const std::string& path) override;
  // A file's new text goes to the cache, named there at once.
  std::unique_ptr<OutputFile> OpenOutput(const std::string& path) override;
  void MakeFileOnDisk(const std::string& path, std::string_view bytes) override;
  void RemoveFileOnDisk(const std::string& path) override;
  std::vector<std::string> TemporaryNamesLeftIn(const std::string&) override { return {}; }
  NameFacts LookAt(const std::string& path) override;
  // The names the program sees.
  std::vector<std::string> NamesEndingIn(const std::string& folder,
                                         std::string_view ending) override;
  void WriteMessageBytes(std::string_view bytes) override;

  struct File {
    std::vector<std::uint8_t> cached;  // what reads see
    std::vector<std::uint8_t> disk;    // what the disk holds
    bool named_on_disk = false;        // whether the name has reached the disk
    struct Write {
      std::uint64_t offset;
      std::vector<std::uint8_t> bytes;
    };
    std::vector<Write> unflushed;  // the writes since the last flush, in order
  };
  // A file by its name; removed names stay here, out of the cache, until their removal is on the
  // disk.
  File& FileNamed(const std::string& path);
  bool InCache(const std::string& path) const;

 private:
  std::map<std::string, File> files_;
  std::map<std::string, bool> cached_;  // names the program sees
  int cut_after_;
  int operations_ = 0;
  std::string console_;
};

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_POWER_CUT_ENV_H_
