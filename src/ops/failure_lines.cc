#include "ops/failure_lines.h"

#include <string>
#include <vector>

#include "base/catalogue.h"
#include "platform/names.h"

namespace quorvel {
namespace {

// The line for a failure of the tool's own `code` on a file in `role`.
Text HintFor(int code, FileRole role) {
  const bool game = role == FileRole::kGameToRead || role == FileRole::kGameToPatch;
  switch (code) {
    case kCodeFileNotFound:
      return game ? Text::kHintNoGame : Text::kHintNoFile;
    case kCodePathNotFound:
      return Text::kHintBadPath;
    case kCodeAccessDenied:
      switch (role) {
        case FileRole::kGameToPatch:
          return Text::kHintGameToPatch;
        case FileRole::kGameToRead:
          return Text::kHintGameToRead;
        case FileRole::kLayoutToWrite:
          return Text::kHintLayoutToWrite;
        case FileRole::kLayoutToRead:
          return Text::kHintLayoutToRead;
        case FileRole::kNone:
          break;
      }
      break;
    case kCodeReadOnlyDisk:
      // No rights or attributes can help there: only another disk.
      return role == FileRole::kLayoutToWrite ? Text::kHintReadOnlyDiskLayout
                                              : Text::kHintReadOnlyDisk;
    case kCodeShortRead:
      if (game) return Text::kHintShortGame;
      break;
    case kCodeDiskFull:
      return Text::kHintDiskFull;
    case kCodeNamesTaken:
      return Text::kHintNamesTaken;
    default:
      break;
  }
  return Text::kHintSystemError;
}

// Whether `failure`, met on making a new file named `name`, comes of its folder: a refused access
// (code 5) where the folder takes no new file from this user (Env::MayMakeFilesIn).
bool FolderRefused(Env& env, const EInOutError& failure, const std::string& name) {
  if (failure.IsSystemError() || failure.Code() != kCodeAccessDenied) return false;
  const std::string_view folder = FolderPart(name);
  return !env.MayMakeFilesIn(folder.empty() ? std::string(".") : std::string(folder));
}

// The line for a copy that `failure` kept from being made: the copy, or where its folder takes
// no new file from this user, that folder, and what could not be kept there.
std::string CopyNotKeptLine(const EInOutError& failure, Env& env) {
  const std::string& copy = failure.Copy();
  if (!FolderRefused(env, failure, copy)) {
    // The journal is no copy of the game: it holds what the patch is about to overwrite.
    return Said(
        failure.Step() == FailedStep::kMakeJournal ? Text::kJournalNotMade : Text::kCopyNotKept,
        {{Slot::kFile, failure.File()}, {Slot::kCopy, copy}});
  }
  const Text line = failure.Step() == FailedStep::kKeepText   ? Text::kFolderTakesNoKeptText
                    : failure.Step() == FailedStep::kKeepGame ? Text::kFolderTakesNoOriginalCopy
                                                              : Text::kFolderTakesNoJournal;
  return Said(line, {{Slot::kFolder, FolderForPerson(copy, env.CurrentFolder())},
                     {Slot::kFile, failure.File()},
                     {Slot::kCopy, copy}});
}

// Whether the new file `name` failed for its folder: the name free still, and the folder one this
// user may not make files in. A name that cannot be looked at leaves the failure to its file.
bool NewFileRefusedByFolder(Env& env, const EInOutError& failure, const std::string& name) {
  try {
    return env.LookAt(name).kind == NameFacts::Kind::kFree && FolderRefused(env, failure, name);
  } catch (const Exception&) {
    return false;
  }
}

// The line after a file failure's message, where its file is known.
std::string SecondLineOf(const EInOutError& failure, Env& env) {
  const std::string& name = failure.File();
  // The reader of a text that went away is told in the message alone.
  if (name.empty() || (!failure.IsSystemError() && failure.Code() == kCodeReaderGone)) return {};
  switch (failure.Step()) {
    case FailedStep::kKeepText:
    case FailedStep::kKeepGame:
    case FailedStep::kMakeJournal:
      return CopyNotKeptLine(failure, env);
    case FailedStep::kMakeNewFile:
      if (NewFileRefusedByFolder(env, failure, name)) {
        return Said(
            Text::kHintFolderTakesNoNewFile,
            {{Slot::kFile, name}, {Slot::kFolder, FolderForPerson(name, env.CurrentFolder())}});
      }
      break;
    case FailedStep::kRemoveJournal:
      return Said(
          Text::kHintJournalStays,
          {{Slot::kFile, name}, {Slot::kFolder, FolderForPerson(name, env.CurrentFolder())}});
    case FailedStep::kUse:
      break;
  }
  // A name that can name no file at all is told as such, before any other reading of code 3.
  if (!failure.IsSystemError() && failure.Code() == kCodePathNotFound) {
    switch (env.WhyNoFileName(name)) {
      case Env::UnfitName::kDevice:
        return Said(Text::kHintDevice, {{Slot::kFile, name}});
      case Env::UnfitName::kBlank:
        return Said(Text::kHintBlank);
      case Env::UnfitName::kFits:
        break;
    }
  }
  return FileFailureHint(failure.Code(), failure.IsSystemError(), failure.Role(), name,
                         env.CurrentFolder());
}

}  // namespace

// Failures are rare: small code rather than fast.
__attribute__((cold)) std::vector<std::string> FailureLines(const Exception& failure, Env& env) {
  std::vector<std::string> lines{failure.Message()};
  const auto* file_failure = dynamic_cast<const EInOutError*>(&failure);
  std::string second =
      file_failure != nullptr ? SecondLineOf(*file_failure, env) : failure.SecondLine();
  if (!second.empty()) lines.push_back(std::move(second));
  return lines;
}

__attribute__((cold)) std::string FileFailureHint(int code, bool system_error, FileRole role,
                                                  std::string_view name, std::string_view folder) {
  const Text hint = !system_error               ? HintFor(code, role)
                    : code == kSystemErrorInUse ? Text::kHintInUse
                    : IsUnsupportedCall(code)   ? Text::kHintUnsupported
                                                : Text::kHintSystemError;
  return Said(hint, {{Slot::kFile, name}, {Slot::kFolder, folder}});
}

}  // namespace quorvel
