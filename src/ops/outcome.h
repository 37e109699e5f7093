// How an operation ends: its success line, or its failure's message and exit status.
#ifndef QUORVEL_OPS_OUTCOME_H_
#define QUORVEL_OPS_OUTCOME_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "layout/layout_reader.h"
#include "patchmap/game_file.h"
#include "platform/env.h"

namespace quorvel {

// Runs `body`. When it raises any failure, writes the failure's bare message as one line (and
// its hint, where it has one, as the next) and returns `failure_status`; otherwise writes the
// text `body` returned, with a line end, and returns 0. A failure to write either is not caught
// here: it escapes to the entry's default failure report.
int RunOperation(Env& env, int failure_status, const std::function<std::string()>& body);

// What an operation prints when it succeeds: each of `before` (-d's warnings, say) on a line of
// its own, then the success `line`, then `after` on a line of its own where it is not empty. No
// line end after the last.
std::string SuccessText(const std::vector<std::string>& before, std::string_view line,
                        const std::string& after);

// Makes `line` ("Interrupted: " and what the files hold) the line a run that a request from
// outside ends prints from now on (Env::SetInterruptedLine).
void SayOnInterruption(Env& env, std::string_view line);
// The same for the line that takes over once a layout file's new text is in place
// (Env::SetInterruptedLineOnceWritten).
void SayOnceWritten(Env& env, std::string_view line);

// The files an operation touches, as a failure's hint names them.
enum class FileRole {
  kGameToRead,     // gp2.exe, which the export and -d only read
  kGameToPatch,    // gp2.exe, which the patch reads and writes
  kLayoutToRead,   // the layout file of -p and -d
  kLayoutToWrite,  // the layout file of the export
};

// The line after the message of a failure with I/O result code `code` (a system error number
// where `system_error`) that concerns the file `name` in `role`, `folder` being the working
// folder: which file, and what to try.
std::string FileFailureHint(int code, bool system_error, FileRole role, std::string_view name,
                            std::string_view folder);

// Gives `failure`, met on the file `name` in `role`, that file's hint, unless it has one.
void AddFileHint(EInOutError& failure, Env& env, FileRole role, std::string_view name);

// Runs `step`, a step of an operation on the file `name` in `role`, and returns what it does; a
// file failure it raises gets that file's hint (FileFailureHint), unless it has one already.
template <typename Step>
auto WithFileHint(Env& env, FileRole role, std::string_view name, Step step) -> decltype(step()) {
  try {
    return step();
  } catch (EInOutError& failure) {
    AddFileHint(failure, env, role, name);
    throw;
  }
}

// Where a new file named `name` is made, for a person to read: the folder part of the name as
// typed ("saves/"), or for a name without one the working folder.
std::string FolderForPerson(Env& env, const std::string& name);

// Whether `failure`, met on making a new file named `name`, comes of its folder: a refused access
// (code 5) where the folder takes no new file from this user (Env::MayMakeFilesIn).
bool FolderRefused(Env& env, const EInOutError& failure, const std::string& name);

// The failure that stops an operation whose copy of `name` to `copy` (NAME.bak, gp2.exe.orig,
// the patch's journal) failed with `failure`: its message, then a line naming the copy, or,
// where the copy's folder takes no new file from this user (FolderRefused), `folder_refused`
// (kFolderTakesNoKeptText and its like), which names that folder.
Exception CopyNotKept(Env& env, const EInOutError& failure, const std::string& name,
                      const std::string& copy, Text folder_refused);

// The message for a file named as a layout file that holds no text at all: a program, a file
// with a NUL byte (LayoutReader::StartsAsNoText).
std::string NoLayoutFileMessage(const std::string& name);

// Opens gp2.exe in the working folder for `access`, the second step of every operation, once
// the layout file is open (its identity `layout`): a failure gets the game's hint (kReadOnly:
// kGameToRead, else kGameToPatch), and a game that is the layout file itself, by another name or
// a link, is refused (Text::kSameFile).
std::unique_ptr<GameFile> OpenGameBeside(Env& env, GameFile::Access access, FileIdentity layout);

// Opens the layout file `name` for reading, the first step of -p and -d: a failure gets its hint.
std::unique_ptr<LayoutReader> OpenLayoutToRead(Env& env, const std::string& name);

}  // namespace quorvel

#endif  // QUORVEL_OPS_OUTCOME_H_
