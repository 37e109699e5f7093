// Reads the version resource of the built quorvel.exe back through the Windows API, as the
// file's Properties show it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The value of `name` in the resource's string table for US English, Unicode.
std::wstring StringValue(const std::vector<char>& info, const std::wstring& name) {
  void* value = nullptr;
  UINT size = 0;
  const std::wstring key = L"\\StringFileInfo\\040904B0\\" + name;
  if (!::VerQueryValueW(info.data(), key.c_str(), &value, &size) || size == 0) return L"";
  return std::wstring(static_cast<const wchar_t*>(value), size - 1);
}

TEST(VersionInfoTest, ReadsBackFromTheExecutable) {
  const std::wstring exe = Wide(QUORVEL_EXE);
  DWORD handle = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &handle);
  ASSERT_GT(size, 0u) << "no version resource, error " << ::GetLastError();
  std::vector<char> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), 1u);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), 4u);
  EXPECT_EQ(HIWORD(fixed->dwProductVersionMS), 1u);
  EXPECT_EQ(LOWORD(fixed->dwProductVersionMS), 4u);

  EXPECT_EQ(StringValue(info, L"FileVersion"), Wide(QUORVEL_VERSION));
  EXPECT_EQ(StringValue(info, L"ProductVersion"), Wide(QUORVEL_VERSION));
  EXPECT_EQ(StringValue(info, L"ProductName"), L"Quorvel");
  EXPECT_EQ(StringValue(info, L"OriginalFilename"), L"quorvel.exe");
  EXPECT_FALSE(StringValue(info, L"FileDescription").empty());
}

}  // namespace
