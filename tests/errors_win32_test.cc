// How the Windows backend reads Windows' errors.
#include <gtest/gtest.h>
#include <windows.h>

#include "base/failure.h"
#include "platform/errors-win32.h"

namespace quorvel {
namespace {

TEST(WindowsErrorsTest, TheConverterKeepsTheToolsCodesApart) {
  // std::nullopt means that the tool has no code of its own for the error, which is then shown
  // under Windows' number. Passing such a number on as a tool code would give the wrong text where
  // the two numberings clash, as at 100.
  const std::pair<DWORD, std::optional<int>> cases[] = {
      {ERROR_FILE_NOT_FOUND, kCodeFileNotFound},           // 2
      {ERROR_PATH_NOT_FOUND, kCodePathNotFound},           // 3
      {ERROR_TOO_MANY_OPEN_FILES, kCodeTooManyOpenFiles},  // 4
      {ERROR_ACCESS_DENIED, kCodeAccessDenied},            // 5
      {ERROR_WRITE_PROTECT, kCodeAccessDenied},            // 19: a read-only disk
      {ERROR_SHARING_VIOLATION, std::nullopt},             // 32: "I/O error 32"
      {ERROR_HANDLE_DISK_FULL, kCodeDiskFull},             // 39
      {ERROR_DISK_FULL, kCodeDiskFull},                    // 112
      {ERROR_INVALID_NAME, kCodePathNotFound},             // 123: "a?b.txt"
      {ERROR_FILENAME_EXCED_RANGE, std::nullopt},          // 206
      {ERROR_NOT_READY, std::nullopt},                     // 21
      {ERROR_FILE_EXISTS, kCodeNamesTaken},                // 80: every temporary name taken
      {100, std::nullopt},  // a semaphore error, though 100 is the tool's "Read beyond end"
  };
  for (const auto& [error, code] : cases) {
    EXPECT_EQ(ToolCodeOfWindowsError(error), code) << error;
  }
}

TEST(WindowsErrorsTest, ErrorsThatSendTheTextInPlace) {
  // This answer is separate from the tool's code: a sharing violation has no code in the table
  // above, yet sends the text in place, while a missing file has a code and does not. The errors
  // marked false tell of a file, folder or name that is missing or invalid, or of a drive that is
  // not ready.
  const std::pair<DWORD, bool> cases[] = {
      {ERROR_ACCESS_DENIED, true},
      {ERROR_DISK_FULL, true},
      {ERROR_HANDLE_DISK_FULL, true},
      {ERROR_WRITE_PROTECT, true},
      {ERROR_NOT_SAME_DEVICE, true},
      {ERROR_SHARING_VIOLATION, true},
      {ERROR_UNABLE_TO_REMOVE_REPLACED, true},
      {ERROR_FILENAME_EXCED_RANGE, true},
      {ERROR_FILE_NOT_FOUND, false},
      {ERROR_PATH_NOT_FOUND, false},
      {ERROR_INVALID_NAME, false},
      {ERROR_NOT_READY, false},
  };
  for (const auto& [error, in_place] : cases) EXPECT_EQ(SendsInPlace(error), in_place) << error;
}

}  // namespace
}  // namespace quorvel
