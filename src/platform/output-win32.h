// The Windows backend's roads for a layout file's new text (Env::OpenOutput): a new file made
// under a free name, an old file replaced in one step by ReplaceFile, written in place, or a
// stream (a device, standard output).
#ifndef QUORVEL_PLATFORM_OUTPUT_WIN32_H_
#define QUORVEL_PLATFORM_OUTPUT_WIN32_H_

#include <memory>
#include <string>

#include "platform/env.h"

namespace quorvel {

// Opens `name` (absolute, long form) for the export's new text as Env::OpenOutput says, and
// chooses the road the text will take, once, from what the name leads to.
std::unique_ptr<OutputFile> OpenOutputFile(const std::wstring& name);

// `name` written as a stream through standard output: the console device CON, or standard
// output's own file (`identity`).
std::unique_ptr<OutputFile> StandardOutputAsFile(const std::wstring& name, FileIdentity identity);

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_OUTPUT_WIN32_H_
