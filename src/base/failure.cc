#include "base/failure.h"

#include <cstdio>
#include <string>
#include <utility>

namespace quorvel {

Exception::Exception(std::string message) : message_(std::move(message)) {}

EInOutError::EInOutError(int code) : Exception(IoErrorMessage(code)), code_(code) {}

EInOutError::EInOutError(int code, std::string message)
    : Exception(std::move(message)), code_(code) {}

EInOutError EInOutError::OfSystemError(int number) {
  EInOutError failure(number, Said(Text::kIoError, {{Slot::kNumber, std::to_string(number)}}));
  failure.system_error_ = true;
  return failure;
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
    {kCodeShortRead, Text::kReadBeyondEndOfFile},
    {kCodeShortWrite, Text::kDiskFull},
    {kCodeInvalidNumericInput, Text::kInvalidNumericInput},
    {kCodeNamesTaken, Text::kNamesTaken},
};

}  // namespace

std::string IoErrorMessage(int code) {
  for (const MessageRow& row : kMessages) {
    if (row.code == code) return std::string(Pattern(row.message));
  }
  return Said(Text::kIoError, {{Slot::kNumber, std::to_string(code)}});
}

// Not inlined, so that the return address names the caller that met the failure.
[[noreturn]] __attribute__((noinline)) void RaiseIoError(int code) {
  EInOutError failure(code);
  failure.SetRaisedAt(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
  throw failure;
}

[[noreturn]] __attribute__((noinline)) void RaiseSystemError(int number) {
  EInOutError failure = EInOutError::OfSystemError(number);
  failure.SetRaisedAt(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
  throw failure;
}

std::string DefaultFailureReport(const Exception& failure, const std::string& module_name) {
  char address[9];
  std::snprintf(address, sizeof address, "%08X",
                static_cast<unsigned>(failure.RaisedAt() & 0xFFFFFFFFu));
  const std::string& message = failure.Message();
  std::string report = Said(
      Text::kReportHead,
      {{Slot::kType, failure.TypeName()}, {Slot::kModule, module_name}, {Slot::kAddress, address}});
  report += '\n';
  report += message;
  if (!message.empty() && message.back() != '.') report += '.';
  return report;
}

}  // namespace quorvel
