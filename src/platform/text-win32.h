// UTF-8 inside the program, UTF-16 at the Windows API: the two conversions and the long form
// of a path. Windows only.
#ifndef QUORVEL_PLATFORM_TEXT_WIN32_H_
#define QUORVEL_PLATFORM_TEXT_WIN32_H_

#include <string>
#include <string_view>

namespace quorvel {

// UTF-8 to UTF-16; a byte that is not UTF-8 becomes U+FFFD.
std::wstring WideFromUtf8(std::string_view text);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view text);

// The absolute form of `path` as Windows completes it (".", "..", "/" and drive-relative names
// mean what they mean to Windows), with the \\?\ prefix that lifts the 260-character limit.
// Device names (NUL, CON, \\.\...) are left as Windows gives them. Empty when Windows cannot
// complete the path; GetLastError says why.
std::wstring LongPath(std::string_view path);

// Whether `typed`, a name as the user gave it, turned into the device `long_name` (LongPath's
// \\.\ form) without asking for a device: Windows reads "aux.txt", "COM1", "lpt1.log" or
// "nul.txt" as devices. Asked for are CON and NUL by exactly those names (any case) and any
// device named in the \\.\ form itself.
bool NamesDeviceUnasked(std::string_view typed, std::wstring_view long_name);

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_TEXT_WIN32_H_
