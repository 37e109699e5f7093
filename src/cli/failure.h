// Failures of Quorvel and the text they are reported with.
//
// Every failure is an Exception holding its message. File services raise EInOutError, which also
// carries the I/O result code; the message comes from one fixed table (IoErrorMessage). The
// operations catch Exception, print the bare message and pick their exit status; anything that
// escapes them is written as the default failure report (DefaultFailureReport).
#ifndef QUORVEL_CLI_FAILURE_H_
#define QUORVEL_CLI_FAILURE_H_

#include <cstdint>
#include <exception>
#include <string>

namespace quorvel {

// I/O result codes of the tool's own, beside the platform's error numbers.
inline constexpr int kCodeFileNotFound = 2;
inline constexpr int kCodePathNotFound = 3;
inline constexpr int kCodeTooManyOpenFiles = 4;
inline constexpr int kCodeAccessDenied = 5;
inline constexpr int kCodeShortRead = 100;
inline constexpr int kCodeShortWrite = 101;
inline constexpr int kCodeInvalidNumericInput = 106;

// Exit statuses of the process.
inline constexpr int kExitOk = 0;
inline constexpr int kExitExportFailed = 1;
inline constexpr int kExitUncaught = 1;
inline constexpr int kExitPatchFailed = 2;

class Exception : public std::exception {
 public:
  explicit Exception(std::string message);
  const std::string& Message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  // The type's name as the default failure report shows it.
  virtual const char* TypeName() const { return "Exception"; }
  // Where in the program the failure was raised; only shown by the default failure report.
  std::uintptr_t RaisedAt() const { return raised_at_; }
  void SetRaisedAt(std::uintptr_t address) { raised_at_ = address; }

 private:
  std::string message_;
  std::uintptr_t raised_at_ = 0;
};

class EInOutError : public Exception {
 public:
  explicit EInOutError(int code);
  int Code() const { return code_; }
  const char* TypeName() const override { return "EInOutError"; }

 private:
  int code_;
};

// The message for an I/O result code: the table's text, or "I/O error N" for any other code.
std::string IoErrorMessage(int code);

// Raises EInOutError for `code`, remembering the caller as the place of the failure.
[[noreturn]] void RaiseIoError(int code);

// The report for a failure that no operation caught, without its line end:
// "Exception <type> in module <module> at <8 hex digits>.\n<message>" and a closing "."
// unless the message is empty or already ends with one.
std::string DefaultFailureReport(const Exception& failure, const std::string& module_name);

}  // namespace quorvel

#endif  // QUORVEL_CLI_FAILURE_H_
