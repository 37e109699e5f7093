/*
 * Opens an operation's files through OnFile, so that an I/O failure carries the file's role and
 * name.
 */
#include "ops/open_files.h"

#include <memory>
#include <string>

#include "base/catalogue.h"

namespace quorvel {

std::unique_ptr<GameFile> OpenGameBeside(Env& env, GameFile::Access access, FileIdentity layout) {
  const FileRole role =
      access == GameFile::Access::kReadOnly ? FileRole::kGameToRead : FileRole::kGameToPatch;
  std::unique_ptr<GameFile> game =
      OnFile(role, kGameFileName, [&] { return std::make_unique<GameFile>(env, access); });
  // Compared after opening, as the identity comes from the opened game; the throw destroys `game`
  // on the way out.
  if (game->Identity() == layout) throw Exception(Said(Text::kSameFile));
  return game;
}

std::unique_ptr<LayoutReader> OpenLayoutToRead(Env& env, const std::string& name) {
  return OnFile(FileRole::kLayoutToRead, name,
                [&] { return std::make_unique<LayoutReader>(env, name); });
}

// Builds the exception without raising it: the caller has to throw it.
Exception NotALayoutFile(const std::string& name) {
  return Exception(Said(Text::kNotALayoutFile, {{Slot::kFile, name}}));
}

}  // namespace quorvel
