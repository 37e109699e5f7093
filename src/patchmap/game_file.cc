#include "patchmap/game_file.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "patchmap/game_journal.h"

namespace quorvel {

namespace {

[[noreturn]] __attribute__((cold)) void RaiseSeveralGames(const std::vector<std::string>& names) {
  throw Exception(SeveralNamesMessage(Text::kSeveralGames, kGameFileName, names),
                  Said(Text::kSeveralGamesHint));
}

// Opens the game file `name` as `access` asks, under the one name that is it in any letter
// case, which `name` then becomes.
std::unique_ptr<RandomAccessFile> OpenGame(Env& env, GameFile::Access access, std::string& name) {
  std::vector<std::string> names = env.NamesInAnyCase(name);
  if (names.size() > 1) {
    RaiseSeveralGames(names);
  }
  if (names.size() == 1) name = std::move(names.front());
  return access == GameFile::Access::kReadOnly ? env.OpenReadOnly(name) : env.OpenReadWrite(name);
}

}  // namespace

__attribute__((cold)) std::string SeveralNamesMessage(Text message, std::string_view game,
                                                      const std::vector<std::string>& names) {
  const std::size_t count = names.size();
  const std::string_view word = WordOf(Text::kCountWords, count - 2);
  std::string listed;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) listed += ", ";
    listed += names[i];
  }
  const std::string number = word.empty() ? std::to_string(count) : std::string(word);
  return Said(message, {{Slot::kCount, number}, {Slot::kGame, game}, {Slot::kNames, listed}});
}

GameFile::GameFile(Env& env, Access access)
    : env_(env), access_(access), name_(kGameFileName), file_(OpenGame(env, access, name_)) {}

void GameFile::Load() {
  const std::span<const FileSpan> layout = CellSpans();
  std::vector<std::size_t> starts;
  std::size_t total = 0;
  for (const FileSpan& span : layout) {
    starts.push_back(total);
    total += span.size;
  }
  auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(total + 1);
  bytes[total] = 0;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    file_->ReadAt(layout[i].offset, bytes.get() + starts[i], layout[i].size);
  }
  if (access_ == Access::kReadWrite) {
    loaded_ = std::make_unique_for_overwrite<std::uint8_t[]>(total);
    std::copy(bytes.get(), bytes.get() + total, loaded_.get());
  }
  bytes_ = std::move(bytes);
  starts_ = std::move(starts);
}

void GameFile::TakeCells(const std::uint8_t* image) {
  std::uint8_t* const bytes = bytes_.get();
  const auto take = [bytes, image](std::uint16_t held, std::uint8_t width) {
    bytes[held] = image[held];
    if (width == 2) bytes[held + 1] = image[held + 1];
  };
  const auto take_entry = [&take](const MapEntry& entry) {
    for (const ValueCell cell : entry.Cells()) take(cell.held, cell.width);
    if (entry.second_offset) take(entry.second_held, 2);
  };
  const PatchMap& map = ThePatchMap();
  for (const MapEntry& entry : map.header_values) take_entry(entry);
  for (const MapSection& section : map.sections) {
    for (const MapEntry& entry : section.entries) take_entry(entry);
  }
}

void GameFile::WriteSpans(const std::uint8_t* bytes, std::size_t count) {
  const std::span<const FileSpan> layout = CellSpans();
  for (std::size_t i = 0; i < count; ++i) {
    file_->WriteAt(layout[i].offset, bytes + starts_[i], layout[i].size);
  }
}

void GameFile::Store() {
  assert(loaded_ != nullptr && "Load, with write access, comes first");
  const std::span<const FileSpan> layout = CellSpans();
  // Room for every span first: a full disk stops the patch before its first byte.
  for (const FileSpan& span : layout) file_->Reserve(span.offset, span.size);
  const std::unique_ptr<InterruptionHold> hold = env_.HoldInterruptions();
  const std::string journal = JournalName(name_);
  // Before the first write, what it overwrites is on the disk: a failure here changed nothing.
  const std::string bytes = JournalBytes(file_->Size(), loaded_.get(), bytes_.get());
  try {
    env_.MakeFileOnDisk(journal, bytes);
  } catch (EInOutError& failure) {
    failure.CameAt(FailedStep::kMakeJournal, name_, journal);
    throw;
  }
  std::size_t written = 0;  // the spans that may hold new bytes: those written, and the one failing
  try {
    for (; written < layout.size(); ++written) {
      file_->WriteAt(layout[written].offset, bytes_.get() + starts_[written], layout[written].size);
    }
    file_->Sync();
    // Gone only once the new bytes are on the disk, and gone for good (its folder flushed)
    // before the success line: a journal found again would take the patch back.
    env_.RemoveFileOnDisk(journal);
  } catch (const Exception& failure) {
    // A failed write may have taken part of its span: that one is put back too.
    PutBackAfter(failure, std::min(written + 1, layout.size()), journal);
    throw;
  }
}

__attribute__((cold)) void GameFile::PutBackAfter(const Exception& failure, std::size_t touched,
                                                  const std::string& journal) {
  try {
    WriteSpans(loaded_.get(), touched);
    file_->Sync();
  } catch (const Exception&) {
    throw LeftPartlyWritten(failure);
  }
  try {
    env_.RemoveFileOnDisk(journal);
  } catch (const Exception&) {
    // It stays, and fits the old game: the next run puts back the bytes it holds already.
  }
}

__attribute__((cold)) void GameFile::SetHeld(const std::uint8_t* bytes) {
  std::copy(bytes, bytes + HeldBytes(), bytes_.get());
}


}  // namespace quorvel
