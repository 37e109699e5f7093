/*
 * Gives the same kind of argument list by two ways: a command line held as one text is scanned
 * once from left to right, while an argv already split is only copied without its first and its
 * empty entries.
 */
#include "cli/args.h"

namespace quorvel {
namespace {

bool IsSeparator(char c) {
  const unsigned char code = static_cast<unsigned char>(c);
  return code >= 1 && code <= 32;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view command_line) {
  const std::string_view text = command_line.substr(0, command_line.find('\0'));
  std::vector<std::string> items;
  std::size_t at = 0;
  for (;;) {
    // Pairs are skipped only between items, so ""a b gives a and b.
    while (at < text.size() && (IsSeparator(text[at]) || text.substr(at, 2) == "\"\"")) {
      at += IsSeparator(text[at]) ? 1 : 2;
    }
    if (at == text.size()) return items;
    std::string item;
    bool quoted = false;
    // A quote may open in mid-item: a"b c"d becomes the one item ab cd.
    for (; at < text.size() && (quoted || !IsSeparator(text[at])); ++at) {
      if (text[at] == '"') {
        quoted = !quoted;
      } else {
        item += text[at];
      }
    }
    items.push_back(std::move(item));
  }
}

std::string ModuleName(std::string_view program_path, std::string_view separators) {
  const std::size_t last = program_path.find_last_of(separators);
  // Without a separator the whole path is the name.
  return std::string(last == std::string_view::npos ? program_path : program_path.substr(last + 1));
}

std::vector<std::string> ArgumentsFromArgv(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '\0') arguments.emplace_back(argv[i]);
  }
  return arguments;
}

}  // namespace quorvel
