#include "ops/outcome.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "ops/message_line.h"
#include "platform/env.h"

namespace quorvel {

int RunOperation(Env& env, int failure_status, const std::function<std::string()>& body) {
  std::optional<std::string> message;
  std::string hint;
  std::string success_text;
  try {
    success_text = body();
  } catch (const Exception& failure) {
    message = failure.Message();
    hint = failure.Hint();
  } catch (const std::bad_alloc&) {
    message = "Out of memory";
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

void SayOnInterruption(Env& env, std::string_view what_is_left) {
  env.SetInterruptedLine(Spelled("Interrupted: @", {what_is_left}));
}

void SayOnceWritten(Env& env, std::string_view what_is_left) {
  env.SetInterruptedLineOnceWritten(Spelled("Interrupted: @", {what_is_left}));
}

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

// The hints, each with "@" where the file's name goes and "#" where the folder's does.
constexpr std::string_view kHintInUse =
    "@ is in use by another program (the game?): close it and try again.";
constexpr std::string_view kHintConcerns =
    "@: the system gave this error for it; try again, and if it stays, look the number up for "
    "your system.";
constexpr std::string_view kHintNoGame =
    "@ is not in this folder (#): run Quorvel in the game's folder.";
constexpr std::string_view kHintNoFile = "@: no such file here; check the name.";
constexpr std::string_view kHintBadPath =
    "@: a folder in the path does not exist, or the name cannot be a file name; check the path.";
constexpr std::string_view kHintGameToPatch =
    "@ is write-protected, not a plain file, or you lack the rights to write it: lift the "
    "protection (Windows: attrib -r @; Linux: chmod u+w @), close the game, and patch again.";
constexpr std::string_view kHintGameToRead =
    "@ is not a plain file, or you lack the rights to read it: run Quorvel as its owner.";
constexpr std::string_view kHintLayoutToWrite =
    "@ is write-protected, a folder, or you lack the rights to write it: choose another name, or "
    "lift the protection.";
constexpr std::string_view kHintLayoutToRead =
    "@ is a folder, or you lack the rights to read it: check the name.";
constexpr std::string_view kHintShortGame =
    "@ is shorter than the game Quorvel knows: use the game's original @.";
constexpr std::string_view kHintDevice =
    "@: Windows keeps this name for a device (AUX, CON, NUL, PRN, COM1 to COM9, LPT1 to LPT9, "
    "whatever follows a full stop): choose another name, such as layout.txt.";
constexpr std::string_view kHintBlank =
    "The name is blank: give a file name, such as layout.txt, in double quotes if it holds "
    "blanks.";
constexpr std::string_view kHintNamesTaken =
    "@: every temporary name Quorvel tries beside it (.quorvel-N-N.tmp) is taken: remove those "
    "files, and try again.";
constexpr std::string_view kHintDiskFull =
    "@: there is no room left on its disk; make room, then try again.";

// The hint for a failure of the tool's own `code` on a file in `role`.
std::string_view HintFor(int code, FileRole role) {
  const bool game = role == FileRole::kGameToRead || role == FileRole::kGameToPatch;
  switch (code) {
    case kCodeFileNotFound:
      return game ? kHintNoGame : kHintNoFile;
    case kCodePathNotFound:
      return kHintBadPath;
    case kCodeAccessDenied:
      switch (role) {
        case FileRole::kGameToPatch:
          return kHintGameToPatch;
        case FileRole::kGameToRead:
          return kHintGameToRead;
        case FileRole::kLayoutToWrite:
          return kHintLayoutToWrite;
        case FileRole::kLayoutToRead:
          return kHintLayoutToRead;
      }
      break;
    case kCodeShortRead:
      if (game) return kHintShortGame;
      break;
    case kCodeDiskFull:
      return kHintDiskFull;
    case kCodeNamesTaken:
      return kHintNamesTaken;
    default:
      break;
  }
  return kHintConcerns;
}

}  // namespace

// Failures are rare: small code rather than fast.
__attribute__((cold)) std::string FileFailureHint(int code, bool system_error, FileRole role,
                                                  std::string_view name, std::string_view folder) {
  const std::string_view hint = !system_error               ? HintFor(code, role)
                                : code == kSystemErrorInUse ? kHintInUse
                                                            : kHintConcerns;
  std::string text;
  for (const char c : hint) {
    if (c == '@') {
      text += name;
    } else if (c == '#') {
      text += folder;
    } else {
      text += c;
    }
  }
  return text;
}

std::string FolderForPerson(Env& env, const std::string& name) {
  const std::size_t start = LastPartStart(name);
  if (start == 0) return env.CurrentFolder();
  // "saves/" reads as "saves"; a root ("/", "C:\\") or a drive ("C:") stays as it is.
  const bool separator_last = name[start - 1] == '/' || name[start - 1] == '\\';
  const bool root = start == 1 || name[start - 2] == ':';
  return name.substr(0, separator_last && !root ? start - 1 : start);
}

__attribute__((cold)) bool FolderRefused(Env& env, const EInOutError& failure,
                                         const std::string& name) {
  if (failure.IsSystemError() || failure.Code() != kCodeAccessDenied) return false;
  const std::size_t start = LastPartStart(name);
  return !env.MayMakeFilesIn(start == 0 ? std::string(".") : name.substr(0, start));
}

__attribute__((cold)) Exception CopyNotKept(Env& env, const EInOutError& failure,
                                            const std::string& name, const std::string& copy,
                                            std::string_view what, std::string_view instead) {
  Exception stop(failure.Message());
  stop.SetHint(
      FolderRefused(env, failure, copy)
          ? Spelled("You may not make files in the folder @, so @ cannot be kept in @; @ "
                    "is unchanged. @",
                    {FolderForPerson(env, copy), what, copy, name, instead})
          : Spelled("Could not keep a copy of @ in @, so @ is unchanged.", {name, copy, name}));
  return stop;
}

std::unique_ptr<GameFile> OpenGameBeside(Env& env, GameFile::Access access, FileIdentity layout) {
  const FileRole role =
      access == GameFile::Access::kReadOnly ? FileRole::kGameToRead : FileRole::kGameToPatch;
  std::unique_ptr<GameFile> game = WithFileHint(
      env, role, kGameFileName, [&] { return std::make_unique<GameFile>(env, access); });
  if (game->Identity() == layout) throw Exception(std::string(kSameFileMessage));
  return game;
}

std::unique_ptr<LayoutReader> OpenLayoutToRead(Env& env, const std::string& name) {
  return WithFileHint(env, FileRole::kLayoutToRead, name,
                      [&] { return std::make_unique<LayoutReader>(env, name); });
}

std::string NoLayoutFileMessage(const std::string& name) {
  return "File \"" + name + "\" is not a layout file: nothing was changed";
}

__attribute__((cold)) void AddFileHint(EInOutError& failure, Env& env, FileRole role,
                                       std::string_view name) {
  if (!failure.Hint().empty()) return;
  // A name that can name no file at all is told as such, before any other reading of code 3.
  if (!failure.IsSystemError() && failure.Code() == kCodePathNotFound) {
    switch (env.WhyNoFileName(std::string(name))) {
      case Env::UnfitName::kDevice:
        failure.SetHint(Spelled(kHintDevice, {name}));
        return;
      case Env::UnfitName::kBlank:
        failure.SetHint(std::string(kHintBlank));
        return;
      case Env::UnfitName::kFits:
        break;
    }
  }
  failure.SetHint(
      FileFailureHint(failure.Code(), failure.IsSystemError(), role, name, env.CurrentFolder()));
}

}  // namespace quorvel
