/*
 * Makes file failures, words them and throws them. RaiseIoError and RaiseSystemError build an
 * EInOutError, stamp it with their caller's address and throw it; code that catches it on the way
 * up can add facts through Concerns and CameAt, where the first role and the first step told stay.
 * Tool codes take their message from kMessages, while system numbers never reach that table.
 */
#include "base/failure.h"

#include <cstdio>
#include <string>
#include <utility>

namespace quorvel {

Exception::Exception(std::string message, std::string second_line)
    : message_(std::move(message)), second_line_(std::move(second_line)) {}

namespace {

// The message of the tool's own `code` met on `file`: the table's, but where the reader of a
// text went away, which names the file it read.
std::string MessageOf(int code, const std::string& file) {
  if (code == kCodeReaderGone) return Said(Text::kReaderGone, {{Slot::kFile, file}});
  return IoErrorMessage(code);
}

}  // namespace

// The base is built before the members, so MessageOf reads `file` while it is still whole; the
// move into file_ comes after.
EInOutError::EInOutError(int code, std::string file)
    : Exception(MessageOf(code, file)), code_(code), file_(std::move(file)) {}

EInOutError::EInOutError(int code, std::string message, std::string file)
    : Exception(std::move(message)), code_(code), file_(std::move(file)) {}

// Uses the constructor that takes a finished message: number 5 reads as I/O error 5, not as the
// table's refused access.
EInOutError EInOutError::OfSystemError(int number, std::string file) {
  EInOutError failure(number, Said(Text::kIoError, {{Slot::kNumber, std::to_string(number)}}),
                      std::move(file));
  failure.system_error_ = true;
  return failure;
}

void EInOutError::Concerns(FileRole role, std::string file) {
  if (role_ != FileRole::kNone) return;
  role_ = role;
  file_ = std::move(file);
}

void EInOutError::CameAt(FailedStep step, std::string file, std::string copy) {
  // kUse doubles as "not told yet", so a call that passes kUse leaves the step open to a later
  // one.
  if (step_ != FailedStep::kUse) return;
  step_ = step;
  file_ = std::move(file);
  copy_ = std::move(copy);
}

namespace {

struct MessageRow {
  int code;
  Text message;
};

// Searched in order; the first equal code gives the message.
constexpr MessageRow kMessages[] = {
    {kCodeFileNotFound, Text::kFileNotFound},
    {kCodePathNotFound, Text::kInvalidFilename},
    {kCodeTooManyOpenFiles, Text::kTooManyOpenFiles},
    {kCodeAccessDenied, Text::kFileAccessDenied},
    {kCodeReadOnlyDisk, Text::kFileAccessDenied},
    {kCodeShortRead, Text::kReadBeyondEndOfFile},
    {kCodeShortWrite, Text::kDiskFull},
    {kCodeInvalidNumericInput, Text::kInvalidNumericInput},
    {kCodeNamesTaken, Text::kNamesTaken},
};

}  // namespace

std::string IoErrorMessage(int code) {
  for (const MessageRow& row : kMessages) {
    // The pattern goes out unfilled, so a row's entry must have no placeholder. kCodeReaderGone
    // needs a file name and therefore has no row: MessageOf catches it first.
    if (row.code == code) return std::string(Pattern(row.message));
  }
  return Said(Text::kIoError, {{Slot::kNumber, std::to_string(code)}});
}

// Not inlined, so that the return address names the caller that met the failure.
[[noreturn]] __attribute__((noinline)) void RaiseIoError(int code, std::string_view file) {
  EInOutError failure(code, std::string(file));
  failure.SetRaisedAt(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
  throw failure;
}

[[noreturn]] __attribute__((noinline)) void RaiseSystemError(int number, std::string_view file) {
  EInOutError failure = EInOutError::OfSystemError(number, std::string(file));
  failure.SetRaisedAt(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
  throw failure;
}

std::string DefaultFailureReport(const Exception& failure, const std::string& module_name) {
  // Eight digits and the closing null. Only the low 32 bits are shown: 0x7F0012345678 prints as
  // 12345678, an address never set as 00000000.
  char address[9];
  std::snprintf(address, sizeof address, "%08X",
                static_cast<unsigned>(failure.RaisedAt() & 0xFFFFFFFFu));
  const std::string& message = failure.Message();
  std::string report = Said(
      Text::kReportHead,
      {{Slot::kType, failure.TypeName()}, {Slot::kModule, module_name}, {Slot::kAddress, address}});
  report += '\n';
  report += message;
  // The empty test must come first, since back() needs a character.
  if (!message.empty() && message.back() != '.') report += '.';
  return report;
}

}  // namespace quorvel
