// Failures of Quorvel and the text they are reported with.
//
// Every failure is an Exception holding its message, and a refusal of the operation's own the line
// after it. File services raise EInOutError, which carries the facts of the failure instead: the
// I/O result code, the file, what was done with it. A code is either one of the tool's own below,
// whose message comes from one fixed table (IoErrorMessage), or a system error number passed on
// as it is, which always reads "I/O error N": the two are kept apart, so that a system number that
// happens to equal one of the tool's codes (errno 5 is EIO, not a refused access) never names
// another cause. The operations catch Exception and print its lines (ops/failure_lines.h) and
// pick their exit status; anything that escapes them is written as the default failure report
// (DefaultFailureReport).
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
// A disk that may only be read (EROFS, ERROR_WRITE_PROTECT: a CD, a locked card, a read-only
// mount). The table reads "File access denied", as for any refused write; the line after it
// tells the disk, since no change of rights or attributes can help there.
inline constexpr int kCodeReadOnlyDisk = 150;
// The program reading a text that goes to a pipe stopped reading (EPIPE, ERROR_BROKEN_PIPE,
// ERROR_NO_DATA): no failure of a file, and told as such in a line of its own.
inline constexpr int kCodeReaderGone = 81;

// The system error number by which Windows says that another program holds a file (a sharing
// violation); no system number means that elsewhere.
#ifdef _WIN32
inline constexpr int kSystemErrorInUse = 32;
#else
inline constexpr int kSystemErrorInUse = -1;
#endif

// The system error number for a name longer than a folder takes (ENAMETOOLONG,
// ERROR_FILENAME_EXCED_RANGE).
#ifdef _WIN32
inline constexpr int kSystemErrorNameTooLong = 206;
#else
inline constexpr int kSystemErrorNameTooLong = 36;
#endif

// Whether the system error number `number` says that the file system cannot do what was asked
// of it at all (ENOSYS, EOPNOTSUPP; Windows: ERROR_NOT_SUPPORTED), where Quorvel has no other
// way to go: no fault of the player's, and no retry can help.
constexpr bool IsUnsupportedCall(int number) {
#ifdef _WIN32
  return number == 50;
#else
  return number == 38 || number == 95;
#endif
}

// Exit statuses of the process.
inline constexpr int kExitOk = 0;
inline constexpr int kExitExportFailed = 1;
inline constexpr int kExitUncaught = 1;
inline constexpr int kExitPatchFailed = 2;

// The files an operation touches, as the line after a file failure's message names them.
enum class FileRole : std::uint8_t {
  kNone,           // none told: the file the system was given
  kGameToRead,     // gp2.exe, which the export and -d only read
  kGameToPatch,    // gp2.exe, which the patch reads and writes
  kLayoutToRead,   // the layout file of -p and -d
  kLayoutToWrite,  // the layout file of the export
};

// What a run was doing when a file failure came, where that says more than the file's role.
enum class FailedStep : std::uint8_t {
  kUse,            // opening, reading or writing the file in its role
  kMakeNewFile,    // making a new layout file under a free name, where its folder may refuse
  kKeepText,       // keeping a layout file's old text in NAME.bak
  kKeepGame,       // keeping the game as it was in NAME.orig
  kMakeJournal,    // making the patch's journal beside the game
  kRemoveJournal,  // removing a journal a run cut off left, once its file is whole
};

class Exception : public std::exception {
 public:
  // A failure said in `message`, and where it is a refusal of the operation's own with more to
  // say, `second_line` after it: which file, and what to try.
  explicit Exception(std::string message, std::string second_line = {});
  const std::string& Message() const { return message_; }
  const std::string& SecondLine() const { return second_line_; }
  const char* what() const noexcept override { return message_.c_str(); }
  // The type's name as the default failure report shows it.
  virtual std::string_view TypeName() const { return Pattern(Text::kTypeException); }
  // Where in the program the failure was raised; only shown by the default failure report.
  std::uintptr_t RaisedAt() const { return raised_at_; }
  void SetRaisedAt(std::uintptr_t address) { raised_at_ = address; }

 private:
  std::string message_;
  std::string second_line_;
  std::uintptr_t raised_at_ = 0;
};

// Raised where a write that failed could not be undone either, so that the file it wrote is left
// partly written: the failure's own message, as the cause. The operation that wrote says what
// that leaves, and what to do.
class LeftPartlyWritten : public Exception {
 public:
  explicit LeftPartlyWritten(const Exception& cause) : Exception(cause.Message()) {}
};

// A failure of a file service, and the facts the line after its message is worded from
// (ops/failure_lines.h): its code, the file, what the run did with it.
class EInOutError : public Exception {
 public:
  // One of the tool's own codes, with the table's message, met on `file` (the name the system
  // was given, or none).
  explicit EInOutError(int code, std::string file = {});
  // A system error number without a code of the tool's own: "I/O error N".
  static EInOutError OfSystemError(int number, std::string file = {});
  int Code() const { return code_; }
  // Whether Code() is a system error number rather than one of the tool's codes: errno 5 is a
  // disk error (EIO), the tool's 5 a refused access.
  bool IsSystemError() const { return system_error_; }
  std::string_view TypeName() const override { return Pattern(Text::kTypeIoError); }

  // The file the failure concerns: as the operation names it, where one told its role
  // (Concerns), else as the system was given it where it arose.
  const std::string& File() const { return file_; }
  FileRole Role() const { return role_; }
  FailedStep Step() const { return step_; }
  // The copy the failure kept from being made (kKeepText, kKeepGame, kMakeJournal).
  const std::string& Copy() const { return copy_; }

  // Tells the failure that it concerns `file` in `role`, unless a step nearer to its source
  // told it already.
  void Concerns(FileRole role, std::string file);
  // Tells the failure that it came at `step`, the making of the new file `file` or of `copy`, the
  // copy of `file`, which it then concerns, unless a step nearer to its source told it already.
  void CameAt(FailedStep step, std::string file, std::string copy = {});

 private:
  EInOutError(int code, std::string message, std::string file);
  int code_;
  bool system_error_ = false;
  std::string file_;
  FileRole role_ = FileRole::kNone;
  FailedStep step_ = FailedStep::kUse;
  std::string copy_;
};

// A line Quorvel tells the player that the console (or the pipe or file its messages go to)
// would not take: no failure of the operation's files, so no operation's own status or words
// tell it, and it ends the run as a failure the default report tells (status 1).
class MessageLost final : public EInOutError {
 public:
  explicit MessageLost(const EInOutError& cause) : EInOutError(cause) {}
};

// The message for an I/O result code: the table's text, or "I/O error N" for any other code.
std::string IoErrorMessage(int code);

// Raises EInOutError for one of the tool's own codes, met on `file` (the name the system was given;
// none where the caller has none), remembering the caller as the place of the failure.
[[noreturn]] void RaiseIoError(int code, std::string_view file = {});

// Raises EInOutError for a system error number that the platform's converter did not map onto
// one of the tool's codes; its message is "I/O error N" whatever N is.
[[noreturn]] void RaiseSystemError(int number, std::string_view file = {});

// The report for a failure that no operation caught, without its line end:
// "Exception <type> in module <module> at <8 hex digits>.\n<message>" and a closing "."
// unless the message is empty or already ends with one.
std::string DefaultFailureReport(const Exception& failure, const std::string& module_name);

}  // namespace quorvel

#endif  // QUORVEL_BASE_FAILURE_H_
