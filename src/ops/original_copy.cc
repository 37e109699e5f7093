#include "ops/original_copy.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "base/catalogue.h"
#include "base/failure.h"
#include "ops/open_files.h"

namespace quorvel {
namespace {

// A size as a person reads it: 1,433,600. By subtraction of powers of ten, which in a 32-bit
// program costs less code than 64-bit division.
std::string WithThousands(std::uint64_t number) {
  static constexpr std::uint64_t kPowers[] = {10000000000000000000u,
                                              1000000000000000000u,
                                              100000000000000000u,
                                              10000000000000000u,
                                              1000000000000000u,
                                              100000000000000u,
                                              10000000000000u,
                                              1000000000000u,
                                              100000000000u,
                                              10000000000u,
                                              1000000000u,
                                              100000000u,
                                              10000000u,
                                              1000000u,
                                              100000u,
                                              10000u,
                                              1000u,
                                              100u,
                                              10u,
                                              1u};
  std::string text;
  for (std::size_t place = 0; place < std::size(kPowers); ++place) {
    char digit = '0';
    for (; number >= kPowers[place]; number -= kPowers[place]) ++digit;
    if (text.empty() && digit == '0' && kPowers[place] != 1) continue;  // no leading zeros
    if (!text.empty() && (std::size(kPowers) - place) % 3 == 0) text += ',';
    text += digit;
  }
  return text;
}

// What is wrong with `facts`, found under the copy's name `copy`, as the copy of `game`, in the
// words that say so: empty where it can be the copy.
std::string WhatIsWrong(const NameFacts& facts, const std::string& copy, const GameFile& game) {
  const std::string& name = game.Name();
  switch (facts.kind) {
    case NameFacts::Kind::kFree:
      return {};
    case NameFacts::Kind::kFile:
      if (facts.identity == game.Identity())
        return Said(Text::kCopyIsTheGame, {{Slot::kCopy, copy}, {Slot::kGame, name}});
      if (const std::uint64_t size = game.Size(); facts.size != size) {
        return Said(Text::kCopyNotWhole, {{Slot::kCopy, copy},
                                          {Slot::kGame, name},
                                          {Slot::kSize, WithThousands(facts.size)},
                                          {Slot::kGameSize, WithThousands(size)}});
      }
      return {};
    case NameFacts::Kind::kFolder:
      return Said(Text::kCopyIsAFolder, {{Slot::kCopy, copy}, {Slot::kGame, name}});
    case NameFacts::Kind::kDanglingLink:
      return Said(Text::kCopyIsALinkToNothing, {{Slot::kCopy, copy}, {Slot::kGame, name}});
    case NameFacts::Kind::kOther:
      break;
  }
  return Said(Text::kCopyIsNoPlainFile, {{Slot::kCopy, copy}, {Slot::kGame, name}});
}

// A refusal at the copy: `message`, then the line that says the game is unchanged.
[[noreturn]] void Refuse(const std::string& message, const GameFile& game) {
  throw Exception(message, Said(Text::kGameUnchanged, {{Slot::kGame, game.Name()}}));
}

}  // namespace

std::string OriginalCopyName(const std::string& game_name) { return game_name + ".orig"; }

std::string KeptTextName(const std::string& name) { return name + ".bak"; }

std::string CopyKeptLine(const std::string& game_name) {
  return Said(Text::kCopyKept,
              {{Slot::kGame, game_name}, {Slot::kCopy, OriginalCopyName(game_name)}});
}

__attribute__((cold)) std::string CheckedOriginalCopy(Env& env, const GameFile& game) {
  std::string copy = OriginalCopyName(game.Name());
  std::vector<std::string> names = env.NamesInAnyCase(copy);
  if (names.size() > 1) {
    Refuse(SeveralNamesMessage(Text::kSeveralCopies, game.Name(), names), game);
  }
  if (names.size() == 1) copy = std::move(names.front());
  const NameFacts facts = OnFile(FileRole::kGameToRead, copy, [&] { return env.LookAt(copy); });
  // Telling a copy of another size looks at the game's size, which is the game's failure.
  const std::string wrong =
      OnFile(FileRole::kGameToRead, game.Name(), [&] { return WhatIsWrong(facts, copy, game); });
  if (!wrong.empty()) Refuse(wrong, game);
  return facts.kind == NameFacts::Kind::kFree ? std::string() : copy;
}

__attribute__((cold)) bool KeepOriginalCopy(Env& env, GameFile& game) {
  const std::string& name = game.Name();
  const std::string copy = OriginalCopyName(name);
  // A name taken between the look and the copy's naming (which never replaces anything) is
  // looked at once more: what stands there now must pass the same check.
  for (int look = 0; look < 2; ++look) {
    if (!CheckedOriginalCopy(env, game).empty()) return false;
    try {
      if (game.CopyToFreeName(copy)) return true;
    } catch (EInOutError& failure) {
      failure.CameAt(FailedStep::kKeepGame, name, copy);
      throw;
    }
  }
  // Taken, then free, then taken again while being looked at.
  Refuse(Said(Text::kCopyKeepsChanging, {{Slot::kCopy, copy}}), game);
}

}  // namespace quorvel
