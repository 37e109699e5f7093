// Failures of Quorvel and the text they are reported with.
//
// Every failure is an Exception holding its message. File services raise EInOutError, which also
// carries the I/O result code. A code is either one of the tool's own below, whose message comes
// from one fixed table (IoErrorMessage), or a system error number passed on as it is, which always
// reads "I/O error N": the two are kept apart, so that a system number that happens to equal one
// of the tool's codes (errno 5 is EIO, not a refused access) never names another cause. The
// operations catch Exception, print the bare message and pick their exit status; anything that
// escapes them is written as the default failure report (DefaultFailureReport).
#ifndef QUORVEL_BASE_FAILURE_H_
#define QUORVEL_BASE_FAILURE_H_

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "base/catalogue.h"

namespace quorvel {

// I/O result codes of the tool's own. Each platform's error converter maps its own numbers for
// these conditions onto them (ENOSPC and ERROR_DISK_FULL both become kCodeDiskFull).
inline constexpr int kCodeFileNotFound = 2;
inline constexpr int kCodePathNotFound = 3;
inline constexpr int kCodeTooManyOpenFiles = 4;
inline constexpr int kCodeAccessDenied = 5;
inline constexpr int kCodeShortRead = 100;
inline constexpr int kCodeShortWrite = 101;
inline constexpr int kCodeDiskFull = kCodeShortWrite;  // the table reads "Disk full"
inline constexpr int kCodeInvalidNumericInput = 106;
// Every temporary name a run tries beside a file is taken (EEXIST, ERROR_FILE_EXISTS: no other
// "name taken" reaches a person, the tool goes around those).
inline constexpr int kCodeNamesTaken = 80;

// The system error number by which Windows says that another program holds a file (a sharing
// violation); no system number means that elsewhere.
#ifdef _WIN32
inline constexpr int kSystemErrorInUse = 32;
#else
inline constexpr int kSystemErrorInUse = -1;
#endif

// Exit statuses of the process.
inline constexpr int kExitOk = 0;
inline constexpr int kExitExportFailed = 1;
inline constexpr int kExitUncaught = 1;
inline constexpr int kExitPatchFailed = 2;

class Exception : public std::exception {
 public:
  explicit Exception(std::string message);
  const std::string& Message() const { return message_; }
  // A line for a person after the message, or nothing: which file the failure concerns, and
  // what to try. The message itself stays as it is; an operation adds the hint where it knows
  // the file.
  const std::string& Hint() const { return hint_; }
  void SetHint(std::string hint) { hint_ = std::move(hint); }
  const char* what() const noexcept override { return message_.c_str(); }
  // The type's name as the default failure report shows it.
  virtual std::string_view TypeName() const { return Pattern(Text::kTypeException); }
  // Where in the program the failure was raised; only shown by the default failure report.
  std::uintptr_t RaisedAt() const { return raised_at_; }
  void SetRaisedAt(std::uintptr_t address) { raised_at_ = address; }

 private:
  std::string message_;
  std::string hint_;
  std::uintptr_t raised_at_ = 0;
};

// Raised where a write that failed could not be undone either, so that the file it wrote is left
// partly written: the failure's own message, as the cause. The operation that wrote says what
// that leaves, and what to do.
class LeftPartlyWritten : public Exception {
 public:
  explicit LeftPartlyWritten(const Exception& cause) : Exception(cause.Message()) {}
};

class EInOutError : public Exception {
 public:
  // One of the tool's own codes, with the table's message.
  explicit EInOutError(int code);
  // A system error number without a code of the tool's own: "I/O error N".
  static EInOutError OfSystemError(int number);
  int Code() const { return code_; }
  // Whether Code() is a system error number rather than one of the tool's codes: errno 5 is a
  // disk error (EIO), the tool's 5 a refused access.
  bool IsSystemError() const { return system_error_; }
  std::string_view TypeName() const override { return Pattern(Text::kTypeIoError); }

 private:
  EInOutError(int code, std::string message);
  int code_;
  bool system_error_ = false;
};

// The message for an I/O result code: the table's text, or "I/O error N" for any other code.
std::string IoErrorMessage(int code);

// Raises EInOutError for one of the tool's own codes, remembering the caller as the place of the
// failure.
[[noreturn]] void RaiseIoError(int code);

// Raises EInOutError for a system error number that the platform's converter did not map onto
// one of the tool's codes; its message is "I/O error N" whatever N is.
[[noreturn]] void RaiseSystemError(int number);

// The report for a failure that no operation caught, without its line end:
// "Exception <type> in module <module> at <8 hex digits>.\n<message>" and a closing "."
// unless the message is empty or already ends with one.
std::string DefaultFailureReport(const Exception& failure, const std::string& module_name);

}  // namespace quorvel

#endif  // QUORVEL_BASE_FAILURE_H_
