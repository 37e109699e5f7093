// The export behind "-c": every value of the patch map from gp2.exe into a layout file.
#ifndef QUORVEL_OPS_EXPORT_H_
#define QUORVEL_OPS_EXPORT_H_

#include <string>
#include <string_view>

#include "platform/env.h"

namespace quorvel {

// Writes the layout file `name` from gp2.exe in the working directory and prints
// File "<name>" created succesfully. Returns 0, or 1 after printing the failure's message.
//
// The whole text is made first, and the layout file changes only once every value was read and
// gp2.exe closed (see OutputFile::Replace for how): a failure before that leaves a file of that
// name exactly as it was, or absent. Problems with the name itself (a missing folder, a
// write-protected file, a folder) are met before gp2.exe is opened, and a name that leads to
// gp2.exe itself is refused, and so is an existing file that holds no text at all (a program,
// a file with a NUL byte: LayoutReader::StartsAsNoText), which stays as it is. A free name that
// would from then on be taken for the game (gp2.exe in any letter case, in the game's folder) is
// refused before anything is opened. An existing file is read once (OutputFile::OldText),
// which must be the file opened for writing, and where its text differs from the new one it is
// first copied whole to NAME.bak from there; a copy that cannot be made leaves the file
// unchanged. Where the folder takes no new file, the failure names the folder. gp2.exe is only
// read: a write-protected one exports too. A run ended from outside says what it left: the layout
// file as it was or holding the new text (Env::SetInterruptedLine, SetInterruptedLineOnceWritten).
int CreateLayoutFile(const std::string& name, Env& env);

}  // namespace quorvel

#endif  // QUORVEL_OPS_EXPORT_H_
