// File names as Quorvel reads them, the same on every system but for the separators: where a
// path's last part begins, its folder part, and the ASCII letter case that game folders copied
// from DOS mix.
#ifndef QUORVEL_PLATFORM_NAMES_H_
#define QUORVEL_PLATFORM_NAMES_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

// Where the last part of the file name `path` begins: after its last folder separator ('/'; on
// Windows '\\' and a drive's ':' too), 0 where it has none.
std::size_t LastPartStart(std::string_view path);

// The folder part of `path`, before its last part, the separator kept ("saves/"): empty for a
// name in the working folder.
inline std::string_view FolderPart(std::string_view path) {
  return path.substr(0, LastPartStart(path));
}

// The folder `path` names a file in, for a person to read: its folder part as typed ("saves/"
// reads as "saves"; a root, "/" or "C:\\", and a drive, "C:", stay as they are), or for a name
// without one `working_folder`.
std::string FolderForPerson(std::string_view path, std::string_view working_folder);

// The small letter of an ASCII capital; any other byte as it is.
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// `text` with a to z upper-cased; every other byte as it is.
std::string AsciiUpperCase(std::string_view text);

// Whether `a` and `b` are the same but for the case of ASCII letters ("GP2.EXE", "gp2.exe").
bool SameInAnyCase(std::string_view a, std::string_view b);

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_NAMES_H_
