// Access to the game executable gp2.exe by the value cells of the patch map.
//
// The file is opened for reading only (the export, -d) or for reading and writing (the patch),
// never created, never truncated, and moved in the spans of CellSpans(): Load reads each span
// with one transfer, HeldValue reads and TakeCells sets the loaded bytes, and Store writes every
// span back with one transfer each. So a whole export or patch costs a handful of system calls
// instead of one or two per value, and a patch touches the file only once all its values are
// known.
#ifndef QUORVEL_PATCHMAP_GAME_FILE_H_
#define QUORVEL_PATCHMAP_GAME_FILE_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/catalogue.h"
#include "base/failure.h"
#include "patchmap/patch_map.h"
#include "platform/env.h"

namespace quorvel {

inline constexpr std::string_view kGameFileName = "gp2.exe";

// `message` (kSeveralGames, or kSeveralCopies of `game`) for two or more names in the working
// folder, in byte order: "Two files here could be the game: GP2.EXE, gp2.exe: keep one."
std::string SeveralNamesMessage(Text message, std::string_view game,
                                const std::vector<std::string>& names);

class GameFile {
 public:
  enum class Access { kReadWrite, kReadOnly };

  // Opens gp2.exe in the working directory under the one name that is it in any letter case
  // (Env::NamesInAnyCase: "GP2.EXE" from a DOS copy): code 2 when it is missing, 5 when it is
  // not a regular file or, for kReadWrite (the patch), write-protected. Where two or more names
  // could be it (GP2.EXE and gp2.exe), which one is the game cannot be told: none is opened, and
  // an Exception names them all (SeveralNamesMessage). kReadOnly (the export, -d) never writes,
  // so it takes a write-protected file; Store is not for it.
  explicit GameFile(Env& env, Access access = Access::kReadWrite);

  FileIdentity Identity() const { return file_->Identity(); }
  // Its length in bytes now.
  std::uint64_t Size() const { return file_->Size(); }
  // The name it was opened by.
  const std::string& Name() const { return name_; }
  // Whether it was opened kReadWrite, to be patched.
  bool Writable() const { return access_ == Access::kReadWrite; }
  // The file as it is open, for its lock (RandomAccessFile::Lock).
  RandomAccessFile& File() { return *file_; }

  // Reads every span into memory. A file that ends before the map's last byte fails with code
  // 100 ("Read beyond end of file") and is never extended.
  void Load();

  // The value of one of the map's own loaded cells (`held` set), zero-extended: 0..255 or
  // 0..65535 (low byte first). Without a branch: two bytes are read whatever the width (the
  // loaded bytes end with a spare one) and the width masks them.
  std::uint32_t HeldValue(ValueCell cell) const {
    const std::uint8_t* const bytes = bytes_.get() + cell.held;
    return CellBits(cell, bytes[0] | (std::uint32_t{bytes[1]} << 8));
  }

  // Sets every cell of the map (second places too) to its bytes in `image`, which holds the
  // spans laid end to end as this file does (HeldBytes() bytes; the patch sets a cell there with
  // PutCellBytes, the low 8 or 16 bits of its value, low byte first); the bytes between cells
  // stay. Nothing reaches the file before Store.
  void TakeCells(const std::uint8_t* image);

  // Writes every loaded span back to the file, straight to the system, once room for all of
  // them is reserved (a sparse gp2.exe on a full disk stays unchanged), and puts them on the
  // disk. The file ends wholly old or wholly new, whatever ends the run: first the journal of
  // the patch (patchmap/game_journal.h), the old bytes and the new, is made on the disk beside
  // the game (a failure to make it raises its cause, told as at FailedStep::kMakeJournal, the
  // game unchanged); then the spans are written and flushed; last the journal is removed, the
  // removal on the disk too. A run cut off meanwhile, by a kill or a power cut, leaves the
  // journal, and the next run puts the old bytes back (ops/cut_off_runs.h). Requests to end the
  // process wait from the journal's making to its removal. When a write, the flush or the removal
  // fails, the spans already written are put back as Load read them (and flushed) before the
  // failure is raised; should that fail too, the failure raised says that gp2.exe is partly
  // patched (LeftPartlyWritten), and the journal stays for the next run.
  void Store();

  // The loaded spans' bytes, laid end to end (HeldBytes() of them), as Load read them or as
  // TakeCells or SetHeld set them since.
  const std::uint8_t* Held() const { return bytes_.get(); }

  // Makes the loaded spans hold `bytes` (HeldBytes() of them, laid end to end), in memory only:
  // the file as it would be with them (-d, for a patch cut off that the next run puts back).
  void SetHeld(const std::uint8_t* bytes);

  // Copies the file as it stands on the disk, whole, to the free name `to`, from the handle this
  // holds (RandomAccessFile::CopyToFreeName): false where the name is taken.
  bool CopyToFreeName(const std::string& to) { return file_->CopyToFreeName(to); }

  void Close() { file_->Close(); }

 private:
  // Writes spans [0, count) from `bytes`.
  void WriteSpans(const std::uint8_t* bytes, std::size_t count);
  // After `failure` with spans [0, touched) written in part or whole: puts them back as Load
  // read them, on the disk, and removes the journal `journal`; raises LeftPartlyWritten where
  // they cannot be put back.
  void PutBackAfter(const Exception& failure, std::size_t touched, const std::string& journal);

  Env& env_;
  Access access_;
  std::string name_;
  std::unique_ptr<RandomAccessFile> file_;
  // Every span, one after the other, once loaded, and a spare byte after them for HeldValue.
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::unique_ptr<std::uint8_t[]>
      loaded_;                       // the same as read, for kReadWrite: what Store puts back
  std::vector<std::size_t> starts_;  // where each span of CellSpans() starts in bytes_
};

}  // namespace quorvel

#endif  // QUORVEL_PATCHMAP_GAME_FILE_H_
