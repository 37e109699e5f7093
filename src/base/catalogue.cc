/*
 * Holds every message text in one constant table and turns a `Text` into finished words. A `Text`
 * serves directly as an index: `Pattern` and `KindOf` read the row at its number, and `Said`
 * builds on `Pattern`, copying the text and putting the caller's fills where the braces stand.
 * `WordOf` takes the same route but picks one blank-separated word and fills nothing. None of
 * these check their input at run time; they lean on `WellFormed`, which the compiler runs over
 * both tables, so a misplaced row or a misspelt placeholder stops the build. Nothing here changes
 * after compilation, so calls share no state and may come in any order.
 */
#include "base/catalogue.h"

#include <iterator>
#include <string>

namespace quorvel {
namespace {

// One row of the catalogue. A new text needs an enumerator and a row at the same position: with
// the enumerator placed fifth, its row must be fifth too, or the check at the end of the tables
// fails the build.
struct Entry {
  // Repeats the row's own position as an enumerator. Only `WellFormed` reads it; at run time the
  // position alone decides which row is used, and this field is what proves the two agree.
  Text text;
  // Handed out by `KindOf` and otherwise unused here: `Said` and `WordOf` treat a line, a piece
  // and a word list alike, so a wrong kind changes no text and fails no check in this code.
  TextKind kind;
  // Goes out byte for byte except for the placeholders, so blanks at either end count: the one
  // that opens " (typed as {typed})" is what parts it from the text before it. A brace can't be
  // used as plain text, since the check takes each one for part of a placeholder.
  std::string_view pattern;
};

// Short names for the two kinds that fill the table. The third kind, `TextKind::kWords`, has a
// single row and is spelled out there.
constexpr TextKind kLine = TextKind::kLine;
constexpr TextKind kPiece = TextKind::kPiece;

// In the order of the enum, which the check below holds it to.
constexpr Entry kEntries[] = {
    {Text::kBanner, kLine, "Quorvel 1.04"},
    {Text::kUsageCommand, kLine, "quorvel.exe [-c|-p|-d] [filename]"},
    {Text::kUsageExport, kLine, "-c  creates a textfile [filename] with lcd coords. from gp2.exe"},
    {Text::kUsagePatch, kLine, "-p  patches gp2.exe with settings from textfile [filename] "},
    {Text::kUsagePreview, kLine, "-d  shows what -p would change in gp2.exe, and changes nothing"},
    {Text::kPressEnter, kLine, "Press Enter to close this window."},

    {Text::kFileNotFound, kLine, "File not found"},
    {Text::kInvalidFilename, kLine, "Invalid filename"},
    {Text::kTooManyOpenFiles, kLine, "Too many open files"},
    {Text::kFileAccessDenied, kLine, "File access denied"},
    {Text::kReadBeyondEndOfFile, kLine, "Read beyond end of file"},
    {Text::kDiskFull, kLine, "Disk full"},
    {Text::kInvalidNumericInput, kLine, "Invalid numeric input"},
    {Text::kNamesTaken, kLine, "Every temporary name is taken"},
    {Text::kReaderGone, kLine,
     "The program reading {file} stopped before the whole layout text reached it; gp2.exe is "
     "unchanged."},
    {Text::kIoError, kLine, "I/O error {number}"},
    {Text::kOutOfMemory, kLine, "Out of memory"},
    {Text::kReportHead, kLine, "Exception {type} in module {module} at {address}."},
    {Text::kTypeException, kPiece, "Exception"},
    {Text::kTypeIoError, kPiece, "EInOutError"},

    {Text::kHintInUse, kLine,
     "{file} is in use by another program (the game?): close it and try again."},
    {Text::kHintSystemError, kLine,
     "{file}: the system gave this error for it; try again, and if it stays, look the number up "
     "for your system."},
    {Text::kHintUnsupported, kLine,
     "{file}: the file system of its disk cannot do what Quorvel needs there; copy the game's "
     "folder to another disk, and run Quorvel there."},
    {Text::kHintNoGame, kLine,
     "{file} is not in this folder ({folder}): run Quorvel in the game's folder."},
    {Text::kHintNoFile, kLine, "{file}: no such file here; check the name."},
    {Text::kHintQuoteTheName, kLine,
     "More words followed {file} on the command line: a name with blanks goes in double quotes, "
     "as in quorvel {typed}"},
    {Text::kHintBadPath, kLine,
     "{file}: a folder in the path does not exist, or the name cannot be a file name; check the "
     "path."},
    {Text::kHintGameToPatch, kLine,
     "{file} is write-protected, not a plain file, or you lack the rights to write it: lift the "
     "protection (Windows: attrib -r {file}; Linux: chmod u+w {file}), close the game, and patch "
     "again."},
    {Text::kHintGameToRead, kLine,
     "{file} is not a plain file, or you lack the rights to read it: run Quorvel as its owner."},
    {Text::kHintLayoutToWrite, kLine,
     "{file} is write-protected, a folder, or you lack the rights to write it: choose another "
     "name, or lift the protection."},
    {Text::kHintLayoutToRead, kLine,
     "{file} is a folder, or you lack the rights to read it: check the name."},
    {Text::kHintShortGame, kLine,
     "{file} is shorter than the game Quorvel knows: use the game's original {file}."},
    {Text::kHintDevice, kLine,
     "{file}: Windows keeps this name for a device (AUX, CON, NUL, PRN, COM1 to COM9, LPT1 to "
     "LPT9, whatever follows a full stop): choose another name, such as layout.txt."},
    {Text::kHintBlank, kLine,
     "The name is blank: give a file name, such as layout.txt, in double quotes if it holds "
     "blanks."},
    {Text::kHintNamesTaken, kLine,
     "{file}: every temporary name Quorvel tries beside it (.quorvel-N-N.tmp) is taken: remove "
     "those files, and try again."},
    {Text::kHintDiskFull, kLine,
     "{file}: there is no room left on its disk; make room, then try again."},
    {Text::kHintFolderTakesNoNewFile, kLine,
     "{file}: you may not make files in the folder {folder}: make it writable, or give a name in a "
     "folder where you may write."},
    {Text::kHintReadOnlyDisk, kLine,
     "{file} is on a disk that may only be read (a CD, a locked card, a disk mounted read-only): "
     "copy the game's folder to a disk you may write, and run Quorvel there."},
    {Text::kHintReadOnlyDiskLayout, kLine,
     "{file} is on a disk that may only be read (a CD, a locked card, a disk mounted read-only): "
     "give a name on a disk you may write, or copy the game's folder to one and run Quorvel "
     "there."},
    {Text::kCopyNotKept, kLine,
     "Could not keep a copy of {file} in {copy}, so {file} is unchanged."},
    {Text::kJournalNotMade, kLine,
     "Could not make {copy}, the journal of what the patch overwrites, so {file} is unchanged."},
    {Text::kFolderTakesNoKeptText, kLine,
     "You may not make files in the folder {folder}, so the text {file} holds cannot be kept in "
     "{copy}; {file} is unchanged. Make the folder writable, or export to a new name in a folder "
     "where you may write."},
    {Text::kFolderTakesNoOriginalCopy, kLine,
     "You may not make files in the folder {folder}, so {file} as it was cannot be kept in {copy}; "
     "{file} is unchanged. Make the folder writable, or patch a copy of the game's folder made "
     "where you may write."},
    {Text::kFolderTakesNoJournal, kLine,
     "You may not make files in the folder {folder}, so what the patch overwrites cannot be kept "
     "in {copy}; {file} is unchanged. Make the folder writable, or patch a copy of the game's "
     "folder made where you may write."},

    {Text::kSameFile, kLine, "The layout file is GP2.EXE itself: nothing was changed"},
    {Text::kNotALayoutFile, kLine, "File \"{file}\" is not a layout file: nothing was changed"},
    {Text::kReplacedWhileOpened, kLine,
     "File \"{file}\" was replaced while Quorvel opened it: nothing was changed"},
    {Text::kReplacedWhileOpenedHint, kLine,
     "Another program moved or replaced it meanwhile: export again."},
    {Text::kTakenForTheGame, kLine,
     "File \"{file}\" would be taken for the game: nothing was changed"},
    {Text::kTakenForTheGameHint, kLine,
     "Quorvel takes a file of that name in the game's folder, in any letter case, for the game: "
     "choose another name, such as layout.txt."},
    {Text::kSeveralGames, kLine, "{count} files here could be the game: {names}: keep one."},
    {Text::kSeveralCopies, kLine,
     "{count} files here could be the copy of {game}: {names}: keep one."},
    {Text::kSeveralGamesHint, kLine,
     "Quorvel cannot tell which one is the game: move the others out of this folder, then run it "
     "again."},
    {Text::kCountWords, TextKind::kWords, "Two Three Four Five Six Seven Eight Nine"},
    {Text::kGameUnchanged, kLine, "{game} is unchanged."},
    {Text::kCopyIsTheGame, kLine,
     "{copy} is {game} itself, not a copy: move it away, and the patch keeps a copy of its own."},
    {Text::kCopyNotWhole, kLine,
     "{copy} is not a whole copy of {game} ({size} of {gamesize} bytes): move it away, and the "
     "patch keeps a copy of its own."},
    {Text::kCopyIsAFolder, kLine,
     "{copy} is a folder, not a copy of {game}: move it away, and the patch keeps a copy of its "
     "own."},
    {Text::kCopyIsALinkToNothing, kLine,
     "{copy} is a link to nothing, not a copy of {game}: move it away, and the patch keeps a copy "
     "of its own."},
    {Text::kCopyIsNoPlainFile, kLine,
     "{copy} is no plain file, not a copy of {game}: move it away, and the patch keeps a copy of "
     "its own."},
    {Text::kCopyKeepsChanging, kLine,
     "{copy}: another program keeps making and removing files of this name"},
    {Text::kJournalForeign, kLine, "{journal} is none of Quorvel's journals: nothing was changed"},
    {Text::kJournalForeignHint, kLine,
     "Quorvel keeps a journal under that name while it writes: move {journal} away, and run it "
     "again."},
    {Text::kJournalUnfit, kLine, "{journal} does not fit {file} as it stands: nothing was changed"},
    {Text::kJournalUnfitPatchHint, kLine,
     "A patch that was cut off left it, and {file} has changed since (put back from a copy?): if "
     "{file} is as you want it, remove {journal} and run Quorvel again."},
    {Text::kJournalUnfitExportHint, kLine,
     "An export that was cut off left it, and {file} has changed since: if {file} is as you want "
     "it, remove {journal} and run Quorvel again."},
    {Text::kHalfWrittenTold, kLine,
     "{file} is half written by an export that was cut off: nothing was changed"},
    {Text::kHalfWrittenToldHint, kLine,
     "Its old text is kept in {journal}: an export to a new name beside it (quorvel -c "
     "{folder}new.txt) puts that text back first and changes nothing else of yours; then run -d "
     "again."},
    {Text::kHalfWrittenToldBeside, kLine,
     "{file} is half written by an export that was cut off: -p or -c puts its old text back "
     "first."},
    {Text::kSeveralJournals, kLine,
     "{count} files here could be the journal of {game}: {names}: nothing was changed"},
    {Text::kSeveralJournalsHint, kLine,
     "Quorvel keeps one journal beside {game} while it patches, and cannot tell which one is it: "
     "move the others out of this folder, then run it again."},
    {Text::kHintJournalStays, kLine,
     "The journal {file} could not be removed from the folder {folder}: make the folder "
     "writable (or mend the cause above), then run Quorvel again; it removes the journal first."},

    {Text::kExported, kLine, "File \"{file}\" created succesfully."},
    {Text::kOldTextKept, kLine, "The text {file} held before is kept in {copy}."},
    {Text::kPatched, kLine, "GP2.EXE patched succesfully."},
    {Text::kCopyKept, kLine, "A copy of {game} as it was is kept in {copy}."},
    {Text::kPartlyWritten, kLine, "{message}; the layout file is partly written: export again"},
    {Text::kPartlyPatched, kLine,
     "{message}; GP2.EXE is partly patched: patch again, or put back your copy"},

    {Text::kInterruptedNothing, kLine, "Interrupted: nothing was changed."},
    {Text::kInterruptedGameUnchanged, kLine, "Interrupted: {game} is unchanged."},
    {Text::kInterruptedPatchedWhole, kLine, "Interrupted: {game} is patched whole."},
    {Text::kInterruptedPartlyPatched, kLine,
     "Interrupted: {game} is partly patched: patch again, or put back your copy."},
    {Text::kInterruptedAsItWas, kLine, "Interrupted: {file} is as it was; gp2.exe is unchanged."},
    {Text::kInterruptedNewText, kLine,
     "Interrupted: {file} holds the new layout text, whole; gp2.exe is unchanged."},
    {Text::kInterruptedNewTextKept, kLine,
     "Interrupted: {file} holds the new layout text, whole, and the text it held before is kept "
     "in {copy}; gp2.exe is unchanged."},
    {Text::kInterruptedPartlyWritten, kLine,
     "Interrupted: {file} is partly written: export again; gp2.exe is unchanged."},
    {Text::kInterruptedStreamCut, kLine,
     "Interrupted: what went to {file} may be cut short; gp2.exe is unchanged."},
    {Text::kInterruptedStreamWhole, kLine,
     "Interrupted: the whole layout text went to {file}; gp2.exe is unchanged."},

    {Text::kExportJournalUnfinishedTold, kLine,
     "{journal} was left by an export cut off before it changed {file}: -p or -c removes it."},
    {Text::kExportJournalUnfinishedRemoved, kLine,
     "{journal} was left by an export cut off before it changed {file}: it is removed."},
    {Text::kExportJournalWholeTold, kLine,
     "{journal} was left by an export cut off once {file} held its new text whole: -p or -c "
     "removes it."},
    {Text::kExportJournalWholeRemoved, kLine,
     "{journal} was left by an export cut off once {file} held its new text whole: it is "
     "removed."},
    {Text::kExportJournalOldTold, kLine,
     "{journal} was left by an export that was cut off, and {file} holds its old text whole: -p "
     "or -c removes it."},
    {Text::kExportJournalOldRemoved, kLine,
     "{journal} was left by an export that was cut off, and {file} holds its old text whole: it "
     "is removed."},
    {Text::kHalfWrittenPutBack, kLine,
     "{file} was half written by an export that was cut off: its old text is put back."},
    {Text::kPatchJournalUnfinishedTold, kLine,
     "{journal} was left by a patch cut off before it changed {game}: -p or -c removes it."},
    {Text::kPatchJournalUnfinishedRemoved, kLine,
     "{journal} was left by a patch cut off before it changed {game}: it is removed."},
    {Text::kPatchJournalOldTold, kLine,
     "{journal} was left by a patch that was cut off, and {game} is as it was before that patch: "
     "-p or -c removes it."},
    {Text::kPatchJournalOldRemoved, kLine,
     "{journal} was left by a patch that was cut off, and {game} is as it was before that patch: "
     "it is removed."},
    {Text::kPatchJournalNewTold, kLine,
     "{journal} was left by a patch that was cut off, and {game} holds that patch whole: -p or -c "
     "removes it."},
    {Text::kPatchJournalNewRemoved, kLine,
     "{journal} was left by a patch that was cut off, and {game} holds that patch whole: it is "
     "removed."},
    {Text::kHalfPatchedTold, kLine,
     "{game} is half patched: a patch was cut off. -p or -c first puts it back as it was before "
     "that patch; what follows is from there."},
    {Text::kHalfPatchedPutBack, kLine,
     "{game} was half patched by a patch that was cut off: it is put back as it was before that "
     "patch."},
    {Text::kLeftoverRemoved, kLine, "Removed {file}, left by a run of Quorvel that was cut off."},
    {Text::kLeftoverStays, kLine,
     "{file} was left by a run of Quorvel that was cut off, and cannot be removed ({message}): "
     "remove it yourself."},

    {Text::kWaitingForAnotherRun, kLine,
     "Another run of Quorvel is using {file}: waiting for it to finish."},
    {Text::kWaitingForAnotherRunNamed, kLine,
     "Another run of Quorvel (process {process}) is using {file}: waiting for it to finish."},
    {Text::kAnotherRunStillUsing, kLine,
     "Another run of Quorvel is still using {file} after 30 seconds: it is left as it is"},
    {Text::kAnotherRunStillUsingHint, kLine,
     "Let that run finish (or end it), then run Quorvel again."},

    {Text::kMissingKey, kLine, "Line {line}: missing key \"{key}\"{detail}"},
    {Text::kNoValue, kLine, "Line {line}: no value for \"{key}\"{detail}"},
    {Text::kDetailBlankBefore, kPiece, ": \"{typed}\" has a blank before its \"=\""},
    {Text::kDetailCapitals, kPiece,
     ": \"{typed}\" is \"{key}\" in capitals, and keys are read in small letters only"},
    {Text::kDetailNotANumber, kPiece, ": \"{typed}\" is not a number"},
    {Text::kDetailTabBefore, kPiece,
     ": a tab stands before \"{typed}\", and only blanks may stand there"},
    {Text::kOutOfRange, kLine,
     "Line {line}: value out of range {range} for \"{key}\": \"{typed}\""},
    {Text::kTooLong, kLine, "Line {line}: longer than {most} bytes"},
    {Text::kFileEndsEarly, kLine, "The file ends after line {line}; a layout file has 411 lines"},
    {Text::kFileEndsAtCtrlZ, kLine,
     "The file ends after line {line} at a Ctrl-Z (byte 26), which ends a text: remove it; a "
     "layout file has 411 lines"},
    {Text::kFileIsEmpty, kLine, "The file is empty; a layout file has 411 lines"},
    {Text::kRefusalHint, kLine, "{game} is unchanged; quorvel -d {typed} lists every problem."},
    {Text::kRefusalHintMoved, kLine,
     "Line {line} holds what belongs on line {home}, so {slip}; {game} is unchanged, and quorvel "
     "-d {typed} lists every problem."},
    {Text::kRefusalHintSlip, kLine,
     "Likely cause: {slip}; {game} is unchanged, and quorvel -d {typed} lists every problem."},

    {Text::kWarnMoved, kLine, "Line {line}: warning: {what} belongs to line {home}: {slip}"},
    {Text::kWarnSlip, kLine, "Line {line}: warning: {slip}"},
    {Text::kWarnLabelNotOwn, kLine,
     "Line {line}: warning: \"{typed}\" stands where the label \"{label}\" should; the line's "
     "values are still patched"},
    {Text::kWarnKeyTwice, kLine,
     "Line {line}: warning: \"{key}\" stands twice on the line, and only the first is read (not "
     "\"{second}\")"},
    {Text::kWarnReadAs, kLine,
     "Line {line}: warning: \"{typed}\" after \"{key}\" is read as {value}"},
    {Text::kWhatLabel, kPiece, "label \"{label}\""},
    {Text::kWhatText, kPiece, "\"{typed}\""},
    {Text::kSlipMissingAt, kPiece, "a line seems to be missing at line {from}"},
    {Text::kSlipMissingAfter, kPiece, "{count} lines seem to be missing after line {from}"},
    {Text::kSlipMissingFirst, kPiece, "the first {count} lines seem to be missing"},
    {Text::kSlipAddedAt, kPiece, "line {from} seems to be added or doubled"},
    {Text::kSlipAddedLines, kPiece, "lines {from} to {to} seem to be added or doubled"},
    {Text::kSlipReplacedAt, kPiece, "line {from} seems to be replaced"},
    {Text::kSlipReplacedLines, kPiece, "lines {from} to {to} seem to be replaced"},
    {Text::kSlipSwapped, kPiece, "lines {from} and {to} seem to be swapped"},

    {Text::kChange, kPiece, "Line {line} {label} {key}: {before} -> {after}"},
    {Text::kChangeTyped, kPiece, " (typed as {typed})"},
    {Text::kChangeSecondPlace, kPiece, " (second place: {before} -> {after})"},
    {Text::kChangeOverwritten, kPiece, " (overwritten by line {line}: {value})"},
    {Text::kNoValueChanges, kPiece, "No value would change."},
    {Text::kNothingOfYoursChanges, kLine, "Nothing of yours would change."},
    {Text::kOneValueChanges, kPiece, "1 value would change."},
    {Text::kValuesChange, kPiece, "{count} values would change."},
    {Text::kOneEditOverwritten, kPiece, " 1 edit is overwritten by a later line."},
    {Text::kEditsOverwritten, kPiece, " {count} edits are overwritten by a later line."},
    {Text::kSecondPlaceApart, kLine,
     "{game} also keeps the value of line {line} in a second place, which in a game never patched "
     "before holds another number: the patch makes it the same, as every patch does."},
    {Text::kSecondPlacesApart, kLine,
     "{game} also keeps the values of lines {line} and {home} in second places, which in a game "
     "never patched before hold other numbers: the patch makes them the same, as every patch "
     "does."},
    {Text::kWouldRefuseCopy, kLine, "-p would refuse to patch {game} while it stands there."},
    {Text::kMoreProblems, kLine, "... and {count} more"},
    {Text::kOneProblem, kLine, "1 problem: -p would refuse this file and change nothing."},
    {Text::kProblems, kLine, "{count} problems: -p would refuse this file and change nothing."},
};

// Ties a slot to the word that stands for it between braces. The word is matched exactly, in small
// letters and without a separator, as in "gamesize" for `kGameSize`. Changing a word here means
// changing it in each pattern that uses it; the compile-time check finds the ones left behind.
struct SlotName {
  Slot slot;
  std::string_view name;
};

// In the order of the enum, which the check below holds it to.
constexpr SlotName kSlotNames[] = {
    {Slot::kAddress, "address"}, {Slot::kAfter, "after"},       {Slot::kBefore, "before"},
    {Slot::kCopy, "copy"},       {Slot::kCount, "count"},       {Slot::kDetail, "detail"},
    {Slot::kFile, "file"},       {Slot::kFolder, "folder"},     {Slot::kFrom, "from"},
    {Slot::kGame, "game"},       {Slot::kGameSize, "gamesize"}, {Slot::kHome, "home"},
    {Slot::kJournal, "journal"}, {Slot::kKey, "key"},           {Slot::kLabel, "label"},
    {Slot::kLine, "line"},       {Slot::kMessage, "message"},   {Slot::kModule, "module"},
    {Slot::kMost, "most"},       {Slot::kNames, "names"},       {Slot::kNumber, "number"},
    {Slot::kProcess, "process"}, {Slot::kRange, "range"},       {Slot::kSecond, "second"},
    {Slot::kSize, "size"},       {Slot::kSlip, "slip"},         {Slot::kTo, "to"},
    {Slot::kType, "type"},       {Slot::kTyped, "typed"},       {Slot::kValue, "value"},
    {Slot::kWhat, "what"},
};

// The slot named `name`, or kSlotCount for none.
constexpr Slot SlotNamed(std::string_view name) {
  // A plain search is enough for a table this short, and it works both while compiling, for
  // `WellFormed`, and at run time, for `Said`. Names have to differ from one another, because the
  // first match ends the search and a later row with the same name would never be reached.
  for (const SlotName& slot : kSlotNames) {
    if (slot.name == name) return slot.slot;
  }
  // `kSlotCount` is one past the last real slot, so it can't be mistaken for a match. `WellFormed`
  // relies on this answer to refuse a misspelt name such as "{flie}".
  return Slot::kSlotCount;
}

// Every entry stands at its own place, and every brace opens or closes a placeholder that names
// a slot.
constexpr bool WellFormed() {
  // The sizes are compared first because the loops below can't notice rows missing at the end.
  // With the last row dropped, each remaining row still stands at its own number, and `Pattern`
  // would read past the table for the last text.
  if (std::size(kEntries) != kTextCount) return false;
  // Together with the loop below this proves that each slot has exactly one name: there are as
  // many rows as slots, and row i holds slot i, so none is left out and none stands twice.
  if (std::size(kSlotNames) != static_cast<std::size_t>(Slot::kSlotCount)) return false;
  for (std::size_t i = 0; i < std::size(kSlotNames); ++i) {
    // `SlotNamed` returns the slot stored in the row and doesn't depend on the order. The order is
    // checked because it turns a forgotten or doubled slot into a mismatch at a definite row.
    if (static_cast<std::size_t>(kSlotNames[i].slot) != i) return false;
  }
  for (std::size_t i = 0; i < std::size(kEntries); ++i) {
    // The guarantee behind `Pattern` and `KindOf`, which index without looking at `text`. If two
    // neighbouring rows were exchanged, each would answer for the other's message; here the first
    // of the two already fails.
    if (static_cast<std::size_t>(kEntries[i].text) != i) return false;
    const std::string_view pattern = kEntries[i].pattern;
    // Walks the pattern byte by byte, jumping over each placeholder once it has been accepted. Any
    // closing brace the walk lands on therefore has no opening brace before it.
    for (std::size_t at = 0; at < pattern.size(); ++at) {
      // Refuses a stray closing brace, as in "file}". `Said` looks only for opening braces and
      // would print it as it stands.
      if (pattern[at] == '}') return false;
      if (pattern[at] != '{') continue;
      // Takes the nearest closing brace, just as `Said` does, so both cut the same name out of a
      // pattern. A second opening brace inside becomes part of the name: "{a{file}" gives
      // "a{file", which names no slot and is refused.
      const std::size_t close = pattern.find('}', at);
      // The test for a missing brace has to come first. For a pattern ending in "{file", `close`
      // is `npos`, the length computed from it is huge, and `substr` trims it to the rest, "file".
      // That is a real slot name, so the second test alone would let the unclosed placeholder
      // through.
      if (close == std::string_view::npos ||
          SlotNamed(pattern.substr(at + 1, close - at - 1)) == Slot::kSlotCount) {
        return false;
      }
      // Leaves `at` on the closing brace, and the loop's own step moves past it. For "{key}" at
      // the start, `close` is 4 and the walk goes on at 5. Without this jump it would meet that
      // brace itself and refuse a good pattern.
      at = close;
    }
  }
  return true;
}
// Runs the check on every build, at no cost when the program runs. It is the reason the functions
// below have no branch for an unclosed brace or an unknown slot name; a pattern from anywhere but
// this table would not have that backing.
static_assert(WellFormed(), "an entry out of its place, or a brace that names no slot");

}  // namespace

// `text` must be an enumerator that has a row; a number beyond the table would read past its end.
// The view points into a string literal, so it stays valid for the whole run and the caller has
// nothing to free.
std::string_view Pattern(Text text) { return kEntries[static_cast<std::size_t>(text)].pattern; }

// Same indexing and same precondition as `Pattern`.
TextKind KindOf(Text text) { return kEntries[static_cast<std::size_t>(text)].kind; }

// Goes through the pattern once, from left to right, and returns a string of its own, so the fills
// need to live only until the call returns. Inserted text isn't searched again: a file named
// "{key}" appears under just that name. One fill serves each placeholder with its slot, as with
// the three "{file}" in `kHintGameToPatch`, and a fill whose slot the pattern lacks is ignored.
std::string Said(Text text, std::span<const Fill> fills) {
  const std::string_view pattern = Pattern(text);
  std::string said;
  // Only spares some reallocation while the text grows. Longer results still fit, and shorter ones
  // are not padded.
  said.reserve(pattern.size() + 32);
  // The step is missing from the loop header because `at` moves by whole placeholders, at the
  // bottom of the body. A pattern that ends in a placeholder, such as `kNoValue` with its
  // "{detail}", leaves `at` equal to the size and ends the loop here.
  for (std::size_t at = 0; at < pattern.size();) {
    const std::size_t open = pattern.find('{', at);
    // No placeholder is left, so the remainder is plain text and finishes the message. A pattern
    // without any braces is copied whole on the first pass.
    if (open == std::string_view::npos) {
      said.append(pattern.substr(at));
      break;
    }
    // The plain text before the placeholder. It is empty when the pattern opens with one, as
    // `kPartlyWritten` does with "{message}", and appending nothing does no harm.
    said.append(pattern.substr(at, open - at));
    // Not compared with `npos`, because `WellFormed` has shown that each opening brace in the
    // table is closed.
    const std::size_t close = pattern.find('}', open);
    const Slot slot = SlotNamed(pattern.substr(open + 1, close - open - 1));
    // Searches the fills in the order given, so if a slot is filled twice the first one counts.
    // The order of the fills need not follow the pattern.
    auto fill = fills.begin();
    while (fill != fills.end() && fill->slot != slot) ++fill;
    // A slot the caller left out keeps its placeholder, braces included, in the message:
    // `kGameUnchanged` without a fill for `kGame` reads "{game} is unchanged." The `+ 1` takes in
    // the closing brace. A fill with empty text is different: it counts as found, and the
    // placeholder vanishes.
    said.append(fill != fills.end() ? fill->text : pattern.substr(open, close + 1 - open));
    // Continues behind the closing brace. In "Line {line}: missing key", `open` is 5 and `close`
    // is 10, so the name is the 4 bytes from 6, the whole placeholder is 6 bytes long, and the
    // copying resumes at 11, on the colon.
    at = close + 1;
  }
  return said;
}

// Counts words from 0 and answers with an empty view when there are too few. `kCountWords` begins
// with "Two", so the word for a number n stands at n - 2: index 0 gives "Two", 7 gives "Nine", and
// 8 gives nothing. Like `Pattern`, it returns a view into the table that stays valid.
std::string_view WordOf(Text text, std::size_t index) {
  std::string_view words = Pattern(text);
  // Drops one leading word per round. Stopping once `words` is empty keeps even a huge index
  // cheap: on `kCountWords` no index takes more than eight rounds.
  for (; index > 0 && !words.empty(); --index) {
    const std::size_t blank = words.find(' ');
    // Exactly one blank parts two words; a second one in a row would count as an empty word
    // between them. When no blank is left, the word being dropped was the last, so the list
    // becomes empty: from "Eight Nine" the rounds leave "Nine", then nothing.
    words = blank == std::string_view::npos ? std::string_view() : words.substr(blank + 1);
  }
  // Cuts at the next blank. For the last word `find` gives `npos`, which `substr` takes as "up to
  // the end", so "Nine" comes back whole; an emptied list gives an empty view by the same route.
  return words.substr(0, words.find(' '));
}

}  // namespace quorvel
