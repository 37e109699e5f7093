/*
 * Finds a path's parts by searching back for the last separator, and folds case byte by byte
 * without the locale, so non-ASCII bytes pass unchanged.
 */
#include "platform/names.h"

namespace quorvel {

std::size_t LastPartStart(std::string_view path) {
#ifdef _WIN32
  const std::size_t separator = path.find_last_of("/\\:");
#else
  const std::size_t separator = path.rfind('/');
#endif
  return separator == std::string_view::npos ? 0 : separator + 1;
}

std::string FolderForPerson(std::string_view path, std::string_view working_folder) {
  const std::size_t start = LastPartStart(path);
  if (start == 0) return std::string(working_folder);
  const bool separator_last = path[start - 1] == '/' || path[start - 1] == '\\';
  // Testing start == 1 first keeps path[start - 2] within the string. "C:/a" has start 3 and ':'
  // at 1, so "C:/" stays; "saves/a" has start 6 and gives "saves".
  const bool root = start == 1 || path[start - 2] == ':';
  return std::string(path.substr(0, separator_last && !root ? start - 1 : start));
}

std::string AsciiUpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool SameInAnyCase(std::string_view a, std::string_view b) {
  // Equal lengths keep b[i] in range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace quorvel
