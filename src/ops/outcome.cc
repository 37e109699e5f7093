/*
 * Turns the way an operation ends into printed text and an exit status, and chooses the hint that
 * follows a failure's message. The opening steps run under WithFileHint, which passes a file
 * failure to AddFileHint; that picks the text by code and file role and lets the failure travel on
 * to RunOperation, which prints it. The layout file must be open before the game, because
 * OpenGameBeside compares the two identities. Nothing is kept here between calls: the lines for an
 * interrupted run are held by Env.
 */
#include "ops/outcome.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/catalogue.h"
#include "base/failure.h"
#include "ops/message_line.h"
#include "platform/env.h"

namespace quorvel {

int RunOperation(Env& env, int failure_status, const std::function<std::string()>& body) {
  // Being set is what marks a failure, so one whose message is empty still returns
  // `failure_status`.
  std::optional<std::string> message;
  std::string hint;
  std::string success_text;
  try {
    success_text = body();
  } catch (const Exception& failure) {
    message = failure.Message();
    hint = failure.Hint();
  } catch (const std::bad_alloc&) {
    // Has no hint, so it prints as one line.
    message = Said(Text::kOutOfMemory);
  }
  // The run's last words, whichever way the body ended, written in one place. (The files the body
  // held went with it, before any handler ran.)
  if (message) {
    WriteLine(env, hint.empty() ? *message : *message + "\r\n" + hint);
    return failure_status;
  }
  WriteLine(env, success_text);
  return 0;
}

void SayOnInterruption(Env& env, std::string_view line) { env.SetInterruptedLine(line); }

void SayOnceWritten(Env& env, std::string_view line) { env.SetInterruptedLineOnceWritten(line); }

// With `before` {"a"}, `line` "b" and `after` empty this gives "a\r\nb"; the last line end comes
// from WriteLine in RunOperation.
std::string SuccessText(const std::vector<std::string>& before, std::string_view line,
                        const std::string& after) {
  std::string text;
  for (const std::string& earlier : before) {
    text += earlier;
    text += "\r\n";
  }
  text += line;
  if (!after.empty()) {
    text += "\r\n";
    text += after;
  }
  return text;
}

namespace {

// The hint for a failure of the tool's own `code` on a file in `role`.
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
      }
      break;
    case kCodeShortRead:
      // A short read of a layout file has no hint of its own and takes the general one at the end.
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

}  // namespace

// Failures are rare: small code rather than fast.
__attribute__((cold)) std::string FileFailureHint(int code, bool system_error, FileRole role,
                                                  std::string_view name, std::string_view folder) {
  // The two kinds of code are separate numberings, so HintFor sees only the tool's own: a system
  // error 5 is not read as a refused access.
  const Text hint = !system_error               ? HintFor(code, role)
                    : code == kSystemErrorInUse ? Text::kHintInUse
                                                : Text::kHintSystemError;
  return Said(hint, {{Slot::kFile, name}, {Slot::kFolder, folder}});
}

std::string FolderForPerson(Env& env, const std::string& name) {
  const std::size_t start = LastPartStart(name);
  if (start == 0) return env.CurrentFolder();
  // "saves/" reads as "saves"; a root ("/", "C:\\") or a drive ("C:") stays as it is.
  const bool separator_last = name[start - 1] == '/' || name[start - 1] == '\\';
  // "saves/a.txt" has start 6 and gives "saves"; "C:\\a.txt" has start 3, finds ':' at index 1 and
  // keeps "C:\\". Testing for start 1 first keeps `start - 2` from wrapping below zero.
  const bool root = start == 1 || name[start - 2] == ':';
  return name.substr(0, separator_last && !root ? start - 1 : start);
}

__attribute__((cold)) bool FolderRefused(Env& env, const EInOutError& failure,
                                         const std::string& name) {
  if (failure.IsSystemError() || failure.Code() != kCodeAccessDenied) return false;
  const std::size_t start = LastPartStart(name);
  // The folder keeps its last separator here, and a bare name is asked about as ".".
  return !env.MayMakeFilesIn(start == 0 ? std::string(".") : name.substr(0, start));
}

__attribute__((cold)) Exception CopyNotKept(Env& env, const EInOutError& failure,
                                            const std::string& name, const std::string& copy,
                                            Text folder_refused) {
  // A plain Exception with the message alone: any hint `failure` had is replaced, and an enclosing
  // WithFileHint, which catches EInOutError, leaves this one as it is.
  Exception stop(failure.Message());
  stop.SetHint(FolderRefused(env, failure, copy)
                   ? Said(folder_refused, {{Slot::kFolder, FolderForPerson(env, copy)},
                                           {Slot::kFile, name},
                                           {Slot::kCopy, copy}})
                   : Said(Text::kCopyNotKept, {{Slot::kFile, name}, {Slot::kCopy, copy}}));
  return stop;
}

std::unique_ptr<GameFile> OpenGameBeside(Env& env, GameFile::Access access, FileIdentity layout) {
  const FileRole role =
      access == GameFile::Access::kReadOnly ? FileRole::kGameToRead : FileRole::kGameToPatch;
  std::unique_ptr<GameFile> game = WithFileHint(
      env, role, kGameFileName, [&] { return std::make_unique<GameFile>(env, access); });
  // Compared by identity, since a link or another spelling would pass a comparison of names;
  // otherwise a patch could write into the very file it takes its values from.
  if (game->Identity() == layout) throw Exception(Said(Text::kSameFile));
  return game;
}

std::unique_ptr<LayoutReader> OpenLayoutToRead(Env& env, const std::string& name) {
  return WithFileHint(env, FileRole::kLayoutToRead, name,
                      [&] { return std::make_unique<LayoutReader>(env, name); });
}

std::string NoLayoutFileMessage(const std::string& name) {
  return Said(Text::kNotALayoutFile, {{Slot::kFile, name}});
}

// Changes `failure` in place, so the bare `throw` in WithFileHint carries the hint onward.
__attribute__((cold)) void AddFileHint(EInOutError& failure, Env& env, FileRole role,
                                       std::string_view name) {
  if (!failure.Hint().empty()) return;
  // A name that can name no file at all is told as such, before any other reading of code 3.
  if (!failure.IsSystemError() && failure.Code() == kCodePathNotFound) {
    // A name that fits falls through to the general choice, which gives kHintBadPath for this
    // code.
    switch (env.WhyNoFileName(std::string(name))) {
      case Env::UnfitName::kDevice:
        failure.SetHint(Said(Text::kHintDevice, {{Slot::kFile, name}}));
        return;
      case Env::UnfitName::kBlank:
        failure.SetHint(Said(Text::kHintBlank));
        return;
      case Env::UnfitName::kFits:
        break;
    }
  }
  failure.SetHint(
      FileFailureHint(failure.Code(), failure.IsSystemError(), role, name, env.CurrentFolder()));
}

}  // namespace quorvel
