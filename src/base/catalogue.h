// The catalogue: every text Quorvel prints, each once, in one table.
//
// An entry is a whole line as the player reads it, or a piece that goes into one (a mark after a
// change -d lists, a count's words), with placeholders in braces where names, numbers and typed
// text go ("{file}", "{line}"). The program says nothing that is not an entry here, filled in
// (Said); the README's table of messages and the manual page are held to these entries by
// tests/docs_test.cc, so that a word changed here fails the tests until the docs say it too.
#ifndef QUORVEL_BASE_CATALOGUE_H_
#define QUORVEL_BASE_CATALOGUE_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

enum class Text : std::uint8_t {
  // The banner (also line 1 of every layout file), the usage text, the console window's last line.
  kBanner,
  kUsageCommand,
  kUsageExport,
  kUsagePatch,
  kUsagePreview,
  kPressEnter,

  // The first line of a failure: the message table's texts, and the report of a failure that no
  // operation caught (its head, then its message on a line of its own) with the two type names.
  kFileNotFound,
  kInvalidFilename,
  kTooManyOpenFiles,
  kFileAccessDenied,
  kReadBeyondEndOfFile,
  kDiskFull,
  kInvalidNumericInput,
  kNamesTaken,
  kReaderGone,
  kIoError,
  kOutOfMemory,
  kReportHead,
  kTypeException,
  kTypeIoError,

  // The line after a file failure's message: which file, and what to try.
  kHintInUse,
  kHintSystemError,
  kHintUnsupported,
  kHintNoGame,
  kHintNoFile,
  kHintQuoteTheName,
  kHintBadPath,
  kHintGameToPatch,
  kHintGameToRead,
  kHintLayoutToWrite,
  kHintLayoutToRead,
  kHintShortGame,
  kHintDevice,
  kHintBlank,
  kHintNamesTaken,
  kHintDiskFull,
  kHintFolderTakesNoNewFile,
  kHintReadOnlyDisk,
  kHintReadOnlyDiskLayout,
  // ... and after the message of a copy that could not be kept.
  kCopyNotKept,
  kJournalNotMade,
  kFolderTakesNoKeptText,
  kFolderTakesNoOriginalCopy,
  kFolderTakesNoJournal,

  // Refusals: what stops a run before it changes anything, and the line after.
  kSameFile,
  kNotALayoutFile,
  kReplacedWhileOpened,
  kReplacedWhileOpenedHint,
  kTakenForTheGame,
  kTakenForTheGameHint,
  kSeveralGames,
  kSeveralCopies,
  kSeveralGamesHint,
  kCountWords,
  kGameUnchanged,
  kCopyIsTheGame,
  kCopyNotWhole,
  kCopyIsAFolder,
  kCopyIsALinkToNothing,
  kCopyIsNoPlainFile,
  kCopyKeepsChanging,
  kJournalForeign,
  kJournalForeignHint,
  kJournalUnfit,
  kJournalUnfitPatchHint,
  kJournalUnfitExportHint,
  kHalfWrittenTold,
  kHalfWrittenToldHint,
  kHalfWrittenToldBeside,
  kSeveralJournals,
  kSeveralJournalsHint,
  kHintJournalStays,

  // What the operations say when they succeed, and a failure that left a file partly written.
  kExported,
  kOldTextKept,
  kPatched,
  kCopyKept,
  kPartlyWritten,
  kPartlyPatched,

  // The last line of a run ended from outside: what it left.
  kInterruptedNothing,
  kInterruptedGameUnchanged,
  kInterruptedPatchedWhole,
  kInterruptedPartlyPatched,
  kInterruptedAsItWas,
  kInterruptedNewText,
  kInterruptedNewTextKept,
  kInterruptedPartlyWritten,
  kInterruptedStreamCut,
  kInterruptedStreamWhole,

  // What a run cut off by force left, found by the next run.
  kExportJournalUnfinishedTold,
  kExportJournalUnfinishedRemoved,
  kExportJournalWholeTold,
  kExportJournalWholeRemoved,
  kExportJournalOldTold,
  kExportJournalOldRemoved,
  kHalfWrittenPutBack,
  kPatchJournalUnfinishedTold,
  kPatchJournalUnfinishedRemoved,
  kPatchJournalOldTold,
  kPatchJournalOldRemoved,
  kPatchJournalNewTold,
  kPatchJournalNewRemoved,
  kHalfPatchedTold,
  kHalfPatchedPutBack,
  kLeftoverRemoved,
  kLeftoverStays,

  // Another run of Quorvel that uses the same file: waited for, and given up on at last.
  kWaitingForAnotherRun,
  kWaitingForAnotherRunNamed,
  kAnotherRunStillUsing,
  kAnotherRunStillUsingHint,

  // The problems of a layout file, which the patch refuses it for, and the line after the first.
  kMissingKey,
  kNoValue,
  kDetailBlankBefore,
  kDetailCapitals,
  kDetailNotANumber,
  kDetailTabBefore,
  kOutOfRange,
  kTooLong,
  kFileEndsEarly,
  kFileEndsAtCtrlZ,
  kFileIsEmpty,
  kRefusalHint,
  kRefusalHintMoved,
  kRefusalHintSlip,

  // The warnings of -d, which the patch repeats before its success line; and the pieces that
  // tell a slip of lines: what a line holds, and which lines seem to be missing, added, replaced
  // or swapped.
  kWarnMoved,
  kWarnSlip,
  kWarnLabelNotOwn,
  kWarnKeyTwice,
  kWarnReadAs,
  kWhatLabel,
  kWhatText,
  kSlipMissingAt,
  kSlipMissingAfter,
  kSlipMissingFirst,
  kSlipAddedAt,
  kSlipAddedLines,
  kSlipReplacedAt,
  kSlipReplacedLines,
  kSlipSwapped,

  // -d's list of changes and its closing counts.
  kChange,
  kChangeTyped,
  kChangeSecondPlace,
  kChangeOverwritten,
  kNoValueChanges,
  kNothingOfYoursChanges,
  kOneValueChanges,
  kValuesChange,
  kOneEditOverwritten,
  kEditsOverwritten,
  kSecondPlaceApart,
  kSecondPlacesApart,
  kWouldRefuseCopy,
  kMoreProblems,
  kOneProblem,
  kProblems,

  kCount,  // not an entry: how many there are
};

inline constexpr std::size_t kTextCount = static_cast<std::size_t>(Text::kCount);

// What an entry is: a whole line, or a piece of one (found inside a line, in the docs too).
enum class TextKind : std::uint8_t {
  kLine,
  kPiece,
  kWords,  // a list of words, each a fill of its own (kCountWords)
};

// What goes into a placeholder: each has a name of small letters in the entry's text ("{file}"),
// and this is its name in code.
enum class Slot : std::uint8_t {
  kAddress,    // where a failure no operation caught was raised, in hexadecimal
  kAfter,      // a value as a patch would leave it
  kBefore,     // a value as it is
  kCopy,       // a copy's name: NAME.bak, gp2.exe.orig, gp2.exe.journal
  kCount,      // a number of things, in digits or words
  kDetail,     // a piece that says more of a problem (kDetailNotANumber and its like), or nothing
  kFile,       // a file's name as the player gave it, or as the folder spells it
  kFolder,     // a folder, for a person to read
  kFrom,       // the first line of a stretch
  kGame,       // the game's name as found: gp2.exe, GP2.EXE
  kGameSize,   // the game's size in bytes, with thousands marked
  kHome,       // the line a text belongs on
  kJournal,    // a journal's name
  kKey,        // a key of the layout file, "x="
  kLabel,      // the label of a layout file's line
  kLine,       // a layout file's line number
  kMessage,    // the message of a failure, said in another line
  kModule,     // the program's own file name
  kMost,       // a limit
  kNames,      // names, with commas between
  kNumber,     // a system's error number
  kProcess,    // a process number
  kRange,      // the numbers a place of the game takes: -128..255
  kSecond,     // a key's second place on a line
  kSize,       // a file's size in bytes, with thousands marked
  kSlip,       // where a line seems to be missing or too many (kSlipMissingAt and its like)
  kTo,         // the last line of a stretch
  kType,       // a failure's type
  kTyped,      // text the player typed, as it stands
  kValue,      // a number as the patch reads it
  kWhat,       // what a line holds, for a person to read (kWhatLabel, kWhatText)
  kSlotCount,  // not a slot: how many there are
};

// A slot and what goes into it.
struct Fill {
  Slot slot;
  std::string_view text;
};

// The entry's text as the catalogue holds it, each placeholder a slot's name in braces.
std::string_view Pattern(Text text);
TextKind KindOf(Text text);

// What the player reads: the entry's text with each placeholder filled by the fill for its slot
// (a slot named twice, twice). A placeholder without a fill given stays as it is.
std::string Said(Text text, std::span<const Fill> fills);
inline std::string Said(Text text, std::initializer_list<Fill> fills = {}) {
  return Said(text, std::span<const Fill>(fills.begin(), fills.size()));
}

// The `index`-th word of a kWords entry (from 0), or nothing past its last.
std::string_view WordOf(Text text, std::size_t index);

}  // namespace quorvel

#endif  // QUORVEL_BASE_CATALOGUE_H_
