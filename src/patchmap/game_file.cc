#include "patchmap/game_file.h"

#include <cassert>
#include <cstdlib>
#include <string>
#include <utility>

namespace quorvel {

GameFile::GameFile(Env& env) : file_(env.OpenReadWrite(std::string(kGameFileName))) {}

void GameFile::Load() {
  std::vector<std::vector<std::uint8_t>> spans;
  for (const FileSpan& span : CellSpans()) {
    std::vector<std::uint8_t>& bytes = spans.emplace_back(span.size);
    file_->ReadAt(span.offset, bytes.data(), bytes.size());
  }
  spans_ = std::move(spans);
}

const std::uint8_t* GameFile::CellBytes(ValueCell cell) const {
  const std::span<const FileSpan> layout = CellSpans();
  assert(spans_.size() == layout.size() && "Load comes first");
  const auto holds = [cell](const FileSpan& span) {
    return cell.offset >= span.offset && cell.offset + cell.width <= span.offset + span.size;
  };
  // Cells come in map order, mostly from the span of the cell before.
  if (!holds(layout[last_span_])) {
    last_span_ = 0;
    while (last_span_ < layout.size() && !holds(layout[last_span_])) ++last_span_;
  }
  if (last_span_ < layout.size()) {
    return spans_[last_span_].data() + (cell.offset - layout[last_span_].offset);
  }
  std::abort();  // every cell of the map lies in a span
}

std::uint8_t* GameFile::CellBytes(ValueCell cell) {
  return const_cast<std::uint8_t*>(std::as_const(*this).CellBytes(cell));
}

std::uint32_t GameFile::ReadValue(ValueCell cell) const {
  const std::uint8_t* bytes = CellBytes(cell);
  return cell.width == 1 ? bytes[0] : bytes[0] | (std::uint32_t{bytes[1]} << 8);
}

void GameFile::WriteValue(ValueCell cell, std::int64_t value) {
  std::uint8_t* bytes = CellBytes(cell);
  const auto bits = static_cast<std::uint64_t>(value);
  bytes[0] = static_cast<std::uint8_t>(bits & 0xFF);
  if (cell.width == 2) bytes[1] = static_cast<std::uint8_t>((bits >> 8) & 0xFF);
}

void GameFile::Store() {
  const std::span<const FileSpan> layout = CellSpans();
  for (std::size_t i = 0; i < layout.size(); ++i) {
    file_->WriteAt(layout[i].offset, spans_[i].data(), spans_[i].size());
  }
}

}  // namespace quorvel
