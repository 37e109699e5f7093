// The names Windows is given: the absolute \\?\ form of every way a name can be written.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/text-win32.h"

namespace quorvel {
namespace {

std::wstring WorkingFolder() {
  std::wstring folder(::GetCurrentDirectoryW(0, nullptr), L'\0');
  folder.resize(::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
  if (folder.back() == L'\\') folder.pop_back();
  return folder;
}

TEST(LongPathTest, EveryFormBecomesAbsoluteAndLong) {
  const std::wstring here = L"\\\\?\\" + WorkingFolder();
  EXPECT_EQ(LongPath("layout.txt"), here + L"\\layout.txt");
  EXPECT_EQ(LongPath("sub\\..\\sub2/./x.txt"), here + L"\\sub2\\x.txt");
  EXPECT_EQ(LongPath("\\\\server\\share\\x.txt"), L"\\\\?\\UNC\\server\\share\\x.txt");
  EXPECT_EQ(LongPath("\\\\?\\Z:\\a\\b.txt"), L"\\\\?\\Z:\\a\\b.txt");  // as it stands
  EXPECT_EQ(LongPath("NUL"), L"\\\\.\\NUL");  // a device keeps the device form
  // Relative to drive C:'s own working folder, wherever that is.
  const std::wstring drive_relative = LongPath("C:x.txt");
  EXPECT_TRUE(drive_relative.starts_with(L"\\\\?\\C:\\")) << Utf8FromWide(drive_relative);
  EXPECT_TRUE(drive_relative.ends_with(L"\\x.txt")) << Utf8FromWide(drive_relative);
  EXPECT_EQ(LongPath("\xC3\xA9t\xC3\xA9.txt"), here + L"\\\u00E9t\u00E9.txt");
  EXPECT_EQ(LongPath(""), L"");
}

TEST(LongPathTest, DevicesByAccidentAreTold) {
  struct Case {
    const char* typed;
    bool unasked;
  };
  const Case cases[] = {
      {"aux.txt", true},      {"COM1", true},         {"sub\\lpt1.log", true},
      {"nul.txt", true},      {"NUL", false},         {"con", false},
      {"sub\\Nul", false},    {"\\\\.\\COM1", false}, {"layout.txt", false},
      {"console.txt", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NamesDeviceUnasked(c.typed, LongPath(c.typed)), c.unasked) << c.typed;
  }
}

}  // namespace
}  // namespace quorvel
