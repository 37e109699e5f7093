// The README's table of messages and the manual page against the catalogue (base/catalogue.h),
// the one place that holds every text Quorvel prints: each entry must stand in both as the
// player reads it (a line whole, a piece inside a line, a placeholder standing for any text),
// and each message the README's table shows must be one of the catalogue's. A word changed in
// an entry, or in the docs, fails here until both say it alike. The manual page is read as
// `man` shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/catalogue.h"
#include "support/scratch.h"

namespace quorvel::testing {
namespace {

// QUORVEL_TEST_DATA must be a string literal, as it is joined to the next one at compile time; the
// source root is two folders above the path it gives.
const std::string kSourceRoot = QUORVEL_TEST_DATA "/../..";

// `text` with each run of blanks made one, and none at either end: how wide a text is set is
// the document's, not a word of it.
std::string Plain(const std::string& text) {
  std::string plain;
  for (const char c : text) {
    if (c == ' ' && (plain.empty() || plain.back() == ' ')) continue;
    plain += c;
  }
  while (!plain.empty() && plain.back() == ' ') plain.pop_back();
  return plain;
}

// The manual page as `man` shows it, a line a string (lines long enough that no sentence is
// broken), the overstriking of bold and underlined text taken out.
std::vector<std::string> ManualPageLines() {
  const std::string command =
      "MANWIDTH=4000 MAN_KEEP_FORMATTING= man -l '" + kSourceRoot + "/docs/quorvel.1' 2>/dev/null";
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    text.append(buffer, got);
  }
  ::pclose(pipe);
  std::vector<std::string> lines{""};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i + 1 < text.size() && text[i + 1] == '\b') {
      ++i;  // "x\bx" (bold) and "_\bx" (underlined) show x
      continue;
    }
    if (text[i] == '\n') {
      lines.back() = Plain(lines.back());
      lines.emplace_back();
    } else {
      lines.back() += text[i];
    }
  }
  lines.back() = Plain(lines.back());
  return lines;
}

// The README's part headed `heading`, up to the next part of its level.
std::string ReadmePart(const std::string& heading) {
  const std::string readme = ReadFile(kSourceRoot + "/README.md");
  const std::size_t start = readme.find("\n" + heading + "\n");
  if (start == std::string::npos) return {};
  const std::size_t end = readme.find("\n## ", start + 1);
  return readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The messages the README's tables of messages show: the text in backquotes that begins each
// row's first cell ("\|" standing for "|" there).
std::vector<std::string> ReadmeMessages() {
  std::vector<std::string> messages;
  const std::string part = ReadmePart("## Messages");
  std::size_t at = 0;
  while (at < part.size()) {
    const std::size_t end = std::min(part.find('\n', at), part.size());
    const std::string line = part.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with("| `")) continue;
    const std::size_t close = line.find('`', 3);
    if (close == std::string::npos) continue;
    std::string message;
    for (std::size_t i = 3; i < close; ++i) {
      if (line[i] == '\\' && i + 1 < close && line[i + 1] == '|') continue;
      message += line[i];
    }
    messages.push_back(Plain(message));
  }
  return messages;
}

// The entry's words as they stand between its placeholders, each of which stands for any text.
std::vector<std::string> PartsOf(Text text) {
  const std::string pattern = Plain(std::string(Pattern(text)));
  std::vector<std::string> parts{""};
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{') {
      i = pattern.find('}', i);
      parts.emplace_back();
    } else {
      parts.back() += pattern[i];
    }
  }
  return parts;
}

enum class Fit { kWhole, kStart, kInside };

// Whether `line` shows the entry of `parts`: as the whole line, from its start, or anywhere in it.
// Each placeholder takes any text; the parts between are found in order, each as early as it
// can be, which finds a fit wherever there is one (the last part, for a whole line, at the end).
bool Fits(const std::string& line, const std::vector<std::string>& parts, Fit fit) {
  std::size_t at = 0;
  if (fit == Fit::kInside) {
    at = line.find(parts.front());
    if (at == std::string::npos) return false;
  } else if (!line.starts_with(parts.front())) {
    return false;
  }
  at += parts.front().size();
  if (parts.size() == 1) return fit != Fit::kWhole || at == line.size();
  const std::size_t last_start = line.size() - std::min(line.size(), parts.back().size());
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
    at = line.find(parts[i], at);
    if (at == std::string::npos) return false;
    at += parts[i].size();
  }
  if (fit == Fit::kWhole) return at <= last_start && line.ends_with(parts.back());
  return line.find(parts.back(), at) != std::string::npos;
}

// Whether a line of `lines` is `text`, as a whole line or, for a piece, inside one.
bool Holds(const std::vector<std::string>& lines, Text text) {
  const std::vector<std::string> parts = PartsOf(text);
  const Fit fit = KindOf(text) == TextKind::kLine ? Fit::kWhole : Fit::kInside;
  for (const std::string& line : lines) {
    if (Fits(line, parts, fit)) return true;
  }
  return false;
}

std::string Named(Text text) {
  return "entry " + std::to_string(static_cast<int>(text)) + ": " + std::string(Pattern(text));
}

TEST(DocsTest, EveryEntryOfTheCatalogueIsInTheReadmeAndTheManualPage) {
  const std::vector<std::string> messages = ReadmeMessages();
  const std::vector<std::string> manual = ManualPageLines();
  ASSERT_GT(messages.size(), 50u) << "the README's table of messages is not where it was";
  ASSERT_GT(manual.size(), 100u) << "man cannot show the manual page";
  const std::string readme_part = ReadmePart("## Messages");
  std::string manual_text;
  for (const std::string& line : manual) manual_text += line + "\n";
  for (std::size_t i = 0; i < kTextCount; ++i) {
    const Text text = static_cast<Text>(i);
    if (KindOf(text) == TextKind::kWords) {
      // Each word a fill of its own: said somewhere in both.
      for (std::size_t w = 0; !WordOf(text, w).empty(); ++w) {
        const std::string word(WordOf(text, w));
        EXPECT_NE(readme_part.find(word), std::string::npos) << "README lacks " << Named(text);
        EXPECT_NE(manual_text.find(word), std::string::npos) << "the manual lacks " << Named(text);
      }
      continue;
    }
    EXPECT_TRUE(Holds(messages, text)) << "README's table of messages lacks " << Named(text);
    EXPECT_TRUE(Holds(manual, text)) << "the manual page lacks " << Named(text);
  }
}

TEST(DocsTest, EveryMessageOfTheReadmeIsOneOfTheCatalogues) {
  for (const std::string& message : ReadmeMessages()) {
    bool found = false;
    for (std::size_t i = 0; i < kTextCount && !found; ++i) {
      const Text text = static_cast<Text>(i);
      if (KindOf(text) == TextKind::kWords) continue;
      // A line whole, or a line that begins with a piece (a change -d lists, with its marks).
      found =
          Fits(message, PartsOf(text), KindOf(text) == TextKind::kLine ? Fit::kWhole : Fit::kStart);
    }
    EXPECT_TRUE(found) << "README shows a message the program never prints: " << message;
  }
}

TEST(DocsTest, RangesAndEncodingsAgree) {
  const std::string readme = ReadFile(kSourceRoot + "/README.md");
  std::string manual;
  for (const std::string& line : ManualPageLines()) manual += line + " ";
  for (const char* fact : {"-128 to 255", "-32768 to 65535", "UTF-16", "UTF-8"}) {
    EXPECT_NE(readme.find(fact), std::string::npos) << "README lacks: " << fact;
    EXPECT_NE(manual.find(fact), std::string::npos) << "the manual page lacks: " << fact;
  }
  // Neither gives the export's ranges as the patch's.
  for (const char* wrong : {"hold 0 to 255", "values 0 to 65535"}) {
    EXPECT_EQ(readme.find(wrong), std::string::npos) << "README: " << wrong;
    EXPECT_EQ(manual.find(wrong), std::string::npos) << "the manual page: " << wrong;
  }
}

}  // namespace
}  // namespace quorvel::testing
