// How the Windows backend reads Windows' errors.
#include <gtest/gtest.h>
#include <windows.h>

#include "base/failure.h"
#include "platform/errors-win32.h"
#include "platform/files-win32.h"

namespace quorvel {
namespace {

TEST(WindowsErrorsTest, TheConverterKeepsTheToolsCodesApart) {
  const std::pair<DWORD, std::optional<int>> cases[] = {
      {ERROR_FILE_NOT_FOUND, kCodeFileNotFound},           // 2
      {ERROR_PATH_NOT_FOUND, kCodePathNotFound},           // 3
      {ERROR_TOO_MANY_OPEN_FILES, kCodeTooManyOpenFiles},  // 4
      {ERROR_ACCESS_DENIED, kCodeAccessDenied},            // 5
      {ERROR_WRITE_PROTECT, kCodeReadOnlyDisk},            // 19: a read-only disk
      {ERROR_SHARING_VIOLATION, std::nullopt},             // 32: "I/O error 32"
      {ERROR_HANDLE_DISK_FULL, kCodeDiskFull},             // 39
      {ERROR_DISK_FULL, kCodeDiskFull},                    // 112
      {ERROR_INVALID_NAME, kCodePathNotFound},             // 123: "a?b.txt"
      {ERROR_FILENAME_EXCED_RANGE, std::nullopt},          // 206
      {ERROR_NOT_READY, std::nullopt},                     // 21
      {ERROR_FILE_EXISTS, kCodeNamesTaken},                // 80: every temporary name taken
      {ERROR_BROKEN_PIPE, kCodeReaderGone},                // 109: the pipe's reader closed it
      {ERROR_NO_DATA, kCodeReaderGone},                    // 232: the same, told by a write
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

// A name counts as taken only where something stands under it: Wine says "file exists" of a file
// it could not make on a full disk, which is then told as the full disk it is.
TEST(WindowsErrorsTest, ANameIsTakenOnlyWhereSomethingStands) {
  struct Case {
    DWORD error;
    bool name_stands;
    std::optional<unsigned long long> free_bytes;
    DWORD cause;
  };
  const Case cases[] = {
      {ERROR_FILE_EXISTS, true, 0, ERROR_FILE_EXISTS},
      {ERROR_ALREADY_EXISTS, true, 1 << 30, ERROR_ALREADY_EXISTS},
      {ERROR_FILE_EXISTS, false, 0, ERROR_DISK_FULL},
      {ERROR_FILE_EXISTS, false, 4096, ERROR_DISK_FULL},
      {ERROR_ALREADY_EXISTS, false, 0, ERROR_DISK_FULL},
      {ERROR_FILE_EXISTS, false, 1 << 30, ERROR_CANNOT_MAKE},
      {ERROR_FILE_EXISTS, false, std::nullopt, ERROR_CANNOT_MAKE},
      {ERROR_ACCESS_DENIED, false, 0, ERROR_ACCESS_DENIED},
      {ERROR_DISK_FULL, false, 0, ERROR_DISK_FULL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CauseOfRefusedMaking(c.error, c.name_stands, c.free_bytes), c.cause)
        << c.error << " " << c.name_stands;
  }
}

// The same, where the system is asked what stands under the name and how much room is left.
TEST(WindowsErrorsTest, ANameIsLookedAtWhereItWasRefused) {
  wchar_t folder[MAX_PATH];
  ASSERT_NE(::GetTempPathW(MAX_PATH, folder), 0u);
  const std::wstring name = std::wstring(folder) + L"quorvel-cause-test.txt";
  ::DeleteFileW(name.c_str());
  // Nothing stands there, and the disk has room: no name of ours was taken.
  EXPECT_EQ(CauseOfRefusedMaking(ERROR_FILE_EXISTS, name), DWORD{ERROR_CANNOT_MAKE});
  const HANDLE made = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  ::CloseHandle(made);
  EXPECT_EQ(CauseOfRefusedMaking(ERROR_FILE_EXISTS, name), DWORD{ERROR_FILE_EXISTS});
  EXPECT_EQ(CauseOfRefusedMaking(ERROR_ACCESS_DENIED, name), DWORD{ERROR_ACCESS_DENIED});
  ::DeleteFileW(name.c_str());
}

}  // namespace
}  // namespace quorvel
