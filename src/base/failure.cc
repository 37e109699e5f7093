/*
 * Builds the exceptions the tool throws and the text shown for them. RaiseIoError takes its
 * message from the fixed table, while RaiseSystemError goes through OfSystemError, which passes
 * that table by. Both put their caller's address on the exception before throwing it, and
 * DefaultFailureReport prints that address with the type name and the message.
 */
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
  // The two-argument constructor keeps the number away from IoErrorMessage: 5 reads "I/O error 5"
  // here, not "File access denied".
  EInOutError failure(number, "I/O error " + std::to_string(number));
  failure.system_error_ = true;
  return failure;
}

namespace {

struct MessageRow {
  int code;
  const char* message;
};

// Searched in order; the first equal code gives the message.
constexpr MessageRow kMessages[] = {
    {kCodeFileNotFound, "File not found"},
    {kCodePathNotFound, "Invalid filename"},
    {kCodeTooManyOpenFiles, "Too many open files"},
    {kCodeAccessDenied, "File access denied"},
    {kCodeShortRead, "Read beyond end of file"},
    {kCodeShortWrite, "Disk full"},
    {kCodeInvalidNumericInput, "Invalid numeric input"},
    {kCodeNamesTaken, "Every temporary name is taken"},
};

}  // namespace

std::string Spelled(std::string_view pattern, std::initializer_list<std::string_view> words) {
  std::string text;
  const std::string_view* word = words.begin();
  for (const char c : pattern) {
    if (c == '@' && word != words.end()) {
      // Words go in unscanned, so an '@' inside a file name stays as it is and takes no further
      // word.
      text += *word++;
    } else {
      text += c;
    }
  }
  return text;
}

std::string IoErrorMessage(int code) {
  for (const MessageRow& row : kMessages) {
    if (row.code == code) return row.message;
  }
  return "I/O error " + std::to_string(code);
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
  // Eight digits and the closing null fill the buffer exactly; the mask keeps the low 32 bits of a
  // longer address, so 0x7F0012345678 prints as 12345678.
  char address[9];
  std::snprintf(address, sizeof address, "%08X",
                static_cast<unsigned>(failure.RaisedAt() & 0xFFFFFFFFu));
  const std::string& message = failure.Message();
  std::string report = "Exception ";
  report += failure.TypeName();
  report += " in module " + module_name + " at " + address + ".\n" + message;
  if (!message.empty() && message.back() != '.') report += '.';
  return report;
}

}  // namespace quorvel
