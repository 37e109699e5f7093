/*
 * Converts text between UTF-8 and UTF-16, completes paths to their long form and tells when a
 * plain name became a device. Both conversions ask the system for the size first, then fill a
 * string of exactly that size. NamesDeviceUnasked compares the typed name with what LongPath made
 * of it, so both arguments must come from the same input.
 */
#include "platform/text-win32.h"

#include <windows.h>

namespace quorvel {

std::wstring WideFromUtf8(std::string_view text) {
  // The system call fails on a length of zero, so empty text is answered here.
  if (text.empty()) return {};
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                        nullptr, nullptr);
  return utf8;
}

std::wstring LongPath(std::string_view path) {
  const std::wstring wide = WideFromUtf8(path);
  if (wide.empty()) return {};
  // Asked twice: first for the size, then for the name; the name may have grown in between
  // only if the working folder changed, which nothing here does.
  const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return {};
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  // On success the terminator is no longer counted: C:\a gives size 5, then length 4. A length of
  // size or more means the buffer was too small.
  if (length == 0 || length >= size) return {};
  full.resize(length);
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
  return L"\\\\?\\" + full;
}

bool NamesDeviceUnasked(std::string_view typed, std::wstring_view long_name) {
  if (!long_name.starts_with(L"\\\\.\\")) return false;
  if (typed.starts_with("\\\\.\\") || typed.starts_with("//./")) return false;
  // The colon also ends a drive: C:nul leaves nul, which counts as asked for.
  const std::size_t cut = typed.find_last_of("\\/:");
  const std::string_view last = cut == std::string_view::npos ? typed : typed.substr(cut + 1);
  const auto is = [last](std::string_view device) {
    // The whole last part must match, so nul.txt (7 characters against 3) is unasked.
    if (last.size() != device.size()) return false;
    for (std::size_t i = 0; i < last.size(); ++i) {
      const char c = last[i] >= 'a' && last[i] <= 'z' ? static_cast<char>(last[i] - 32) : last[i];
      if (c != device[i]) return false;
    }
    return true;
  };
  return !is("CON") && !is("NUL");
}

}  // namespace quorvel
