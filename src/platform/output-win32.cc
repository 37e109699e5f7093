#include "platform/output-win32.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/failure.h"
#include "base/in_place_journal.h"
#include "platform/errors-win32.h"
#include "platform/files-win32.h"
#include "platform/interrupts-win32.h"
#include "platform/output_roads.h"
#include "platform/test_hooks-win32.h"

namespace quorvel {
namespace {

// How the new text of a layout file is put in place (output_roads.h) is chosen once, when the
// name is opened (OpenOutputFile), from what the name leads to; each road is one function of
// Win32OutputFile: WriteStream (a device such as NUL or CON, and a new file the open made),
// ReplaceInOneStep, WriteInPlace (room reserved first).

// Whether `name` itself is the file `handle` is open on, the file's only name, and no link or
// junction on the way: only then can ReplaceFile put a new file in its place and keep
// everything. (Given a link, ReplaceFile replaces the link and, under Wine, deletes its target;
// given one of several hard links, the others keep the old text.) Wine shows a Unix link as no
// reparse point at all, but the file's final name tells it.
bool SuitsOneStep(const std::wstring& name, const UniqueHandle& handle,
                  const BY_HANDLE_FILE_INFORMATION& info) {
  if (info.nNumberOfLinks != 1) return false;
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  std::wstring final_name(name.size() + 64, L'\0');
  const DWORD size = ::GetFinalPathNameByHandleW(
      handle.get(), final_name.data(), static_cast<DWORD>(final_name.size()), FILE_NAME_NORMALIZED);
  if (size == 0 || size >= final_name.size()) return false;
  final_name.resize(size);
  // The same name but for letter case and the form of its start (\\?\C:\ or \\?\UNC\).
  return ::CompareStringOrdinal(final_name.c_str(), static_cast<int>(final_name.size()),
                                name.c_str(), static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
}

// Makes the file at `handle` (opened with DELETE access) go when its last handle closes, or
// stay: false, with the error, where the system refuses.
bool DeletesOnClose(const UniqueHandle& handle, bool deletes) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deletes ? TRUE : FALSE;
  return ::SetFileInformationByHandle(handle.get(), FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// ReplaceFile, or where a test build stops it half-way (HalfReplaceOnceForTest), as the system
// may: the old file gone, the new text still under its temporary name.
BOOL ReplaceFileOnce(const std::wstring& replaced, const std::wstring& replacement) {
  if (HalfReplaceOnceForTest(replaced)) return FALSE;
  return ::ReplaceFileW(replaced.c_str(), replacement.c_str(), nullptr,
                        REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
}

class Win32OutputFile final : public OutputFile {
 public:
  // `handle` is open on a new file this run made, or on a device; for an existing file on disk
  // it is the one opening of the name that reads the old text and writes in place
  // (OpenExistingFile), let go before a replacement in one step, or closed already where the file
  // could only be opened to write.
  Win32OutputFile(std::wstring path, UniqueHandle handle, FileIdentity identity, Road road)
      : path_(std::move(path)), handle_(std::move(handle)), identity_(identity), road_(road) {
    if (road_ == Road::kNewFile) ConsoleCleanup::Arm(path_);
  }

  ~Win32OutputFile() override {
    if (road_ != Road::kNewFile || done_) return;
    { UniqueHandle discard(std::move(handle_)); }  // closed first, or it cannot be deleted
    ::DeleteFileW(path_.c_str());
    ConsoleCleanup::Disarm();
  }

  FileIdentity Identity() const override { return identity_; }
  OutputKind Kind() const override { return KindOf(road_); }

  // Through a second handle of the open file, where it is open: no other program can have put
  // another file under the name since. Else the name opened as Env::OpenForReading does.
  std::unique_ptr<SequentialFile> OldText() override {
    if (handle_.get() == INVALID_HANDLE_VALUE) {
      return SequentialFileOn(
          OpenHandleWaiting(path_, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    }
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!::DuplicateHandle(::GetCurrentProcess(), handle_.get(), ::GetCurrentProcess(), &copy, 0,
                           FALSE, DUPLICATE_SAME_ACCESS)) {
      RaiseLastError();
    }
    return SequentialFileOn(UniqueHandle(copy));
  }

  void Replace(std::string_view content) override {
    switch (road_) {
      case Road::kStream:
      case Road::kNewFile:
        WriteStream(content);
        break;
      case Road::kOneStep:
        if (!ReplaceInOneStep(content)) WriteInPlace(content);
        break;
      case Road::kInPlace:
        WriteInPlace(content);
        break;
    }
    // Kept and told in one step, as far as a console event can tell.
    const ConsoleHold hold;
    done_ = true;
    ConsoleCleanup::Disarm();
    ConsoleCleanup::TakeLineOnceWritten();
  }

 private:
  // The open handle takes the text from where it stands: a device, or the new file, which is
  // flushed to the disk before its success is told, and only then kept when its handle goes.
  void WriteStream(std::string_view content) {
    WriteAll(handle_.get(), reinterpret_cast<const std::uint8_t*>(content.data()), content.size(),
             std::nullopt);
    PauseOnceForTest();
    if (road_ == Road::kNewFile &&
        (!::FlushFileBuffers(handle_.get()) || !DeletesOnClose(handle_, false))) {
      RaiseLastError();
    }
    handle_.Close();
  }

  // Writes the new text beside the old file and swaps it in with ReplaceFile, which keeps the
  // old file's attributes, ACL, owner, creation time and short name. Returns false, with the
  // old file unchanged, where the folder takes no new file or the swap is refused.
  bool ReplaceInOneStep(std::string_view content) {
    std::wstring temp;
    DWORD error = ERROR_SUCCESS;
    const HANDLE handle = CreateTemporaryBeside(path_, FILE_ATTRIBUTE_NORMAL, temp, error);
    if (handle == INVALID_HANDLE_VALUE) {
      // Every name taken, or no room for one: in place.
      if (error == ERROR_FILE_EXISTS || SendsInPlace(error)) return false;
      RaiseWindowsError(error);
    }
    ConsoleCleanup::Arm(temp);
    UniqueHandle temp_handle(handle);
    const auto discard_temp = [&] {
      { UniqueHandle discard(std::move(temp_handle)); }
      ::DeleteFileW(temp.c_str());
      ConsoleCleanup::Disarm();
    };
    const auto give_up = [&](DWORD cause) {
      discard_temp();
      if (!SendsInPlace(cause)) RaiseWindowsError(cause);
      return false;
    };
    try {
      WriteAll(temp_handle.get(), reinterpret_cast<const std::uint8_t*>(content.data()),
               content.size(), std::nullopt);
    } catch (const EInOutError& failure) {
      if (failure.Code() == kCodeDiskFull) return give_up(ERROR_DISK_FULL);  // in place needs none
      discard_temp();
      throw;  // any other cause is reported as it happened
    }
    // On the disk before it takes the old one's place: a power cut leaves the old text or the
    // whole new one (NTFS keeps the names' change in its own journal).
    if (!::FlushFileBuffers(temp_handle.get())) return give_up(::GetLastError());
    const HANDLE closing = temp_handle.Release();
    if (!::CloseHandle(closing)) return give_up(::GetLastError());
    // The old file's own handle goes first, or it would keep the file from being replaced
    // (nothing was written through it: a failure to close loses nothing).
    { UniqueHandle let_go(std::move(handle_)); }
    if (!FreeToReplace()) return give_up(ERROR_SHARING_VIOLATION);
    // A virus scanner or an indexer may hold either file for a moment: tried for about a second.
    for (int attempt = 0; attempt < 20; ++attempt) {
      // Both names are absolute: ReplaceFile under Wine refuses relative ones.
      if (ReplaceFileOnce(path_, temp)) {
        ConsoleCleanup::Disarm();
        return true;
      }
      error = ::GetLastError();
      if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
          error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
        return FinishedAfterHalfAReplace(temp);
      }
      if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED &&
          error != ERROR_UNABLE_TO_REMOVE_REPLACED) {
        // A name taken says so of no name of ours: ReplaceFile's own, which stand nowhere.
        error = CauseOfRefusedMaking(error, false, FreeBytesOnDiskOf(path_));
        break;
      }
      ::Sleep(50);
    }
    return give_up(error);
  }

  // Whether the old file may be replaced: not while another program holds it open without
  // letting it be deleted (which Wine's ReplaceFile meets by leaving files of its own behind).
  // A virus scanner or an indexer does that for a moment: asked for about a second.
  bool FreeToReplace() const {
    for (int attempt = 0; attempt < 20; ++attempt) {
      const HANDLE probe = ::CreateFileW(path_.c_str(), DELETE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (probe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(probe);
        return true;
      }
      if (::GetLastError() != ERROR_SHARING_VIOLATION) return true;  // ReplaceFile will tell
      ::Sleep(50);
    }
    return false;
  }

  // ReplaceFile stopped half-way: the old file may be gone already, and the new text is whole
  // under the temporary name. It is moved into place; if even that fails, it is left where it
  // is (never deleted, it is all there is) and the failure reported.
  bool FinishedAfterHalfAReplace(const std::wstring& temp) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (::MoveFileExW(temp.c_str(), path_.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ConsoleCleanup::Disarm();
        return true;
      }
      ::Sleep(50);
    }
    ConsoleCleanup::Disarm();
    RaiseLastError();
  }

  // Writes over the old file through the name and cuts it to the new length, as
  // docs/reliability.md tells: what a longer text adds first, beyond the old end (where a full
  // disk is met; Wine ignores a reserved allocation size), console events held from the first
  // byte to the flush after the cut, the old bytes put back where a step fails before the cut.
  void WriteInPlace(std::string_view content) {
    UniqueHandle handle =
        handle_.get() != INVALID_HANDLE_VALUE ? std::move(handle_) : OpenForInPlace();
    // Held from before the journal is made until after it is removed (the handle's close): a
    // run that finds the journal acts on it only with this lock, so never on a live write's.
    // Another run holds it a moment (a look at a journal, a -d reading); one that keeps it
    // longer leaves the file as it is, in use.
    bool locked = false;
    if (LockHandle(handle.get(), LockKind::kExclusive, std::chrono::seconds(30), locked) ==
        Locked::kHeld) {
      RaiseWindowsError(ERROR_SHARING_VIOLATION);
    }
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(handle.get(), &size)) RaiseLastError();
    const auto old_size = static_cast<std::uint64_t>(size.QuadPart);
    // The bytes that go over old ones; the rest lies beyond the old end.
    const auto over_old =
        static_cast<std::size_t>(std::min<std::uint64_t>(content.size(), old_size));
    const auto bytes = reinterpret_cast<const std::uint8_t*>(content.data());
    const std::optional<std::string> old = ReadStart(handle, over_old);
    const ConsoleHold hold;
    const bool journalled = old && MadeJournal(old_size, *old, content);
    if (content.size() > over_old) {
      try {
        WriteAll(handle.get(), bytes + over_old, content.size() - over_old, old_size);
      } catch (const EInOutError&) {
        // Best effort: the failure is the one to report (and where the cut fails, the journal
        // stays for the next run).
        if (CutTo(handle, old_size) && journalled) RemoveJournal();
        throw;
      }
    }
    try {
      WriteAll(handle.get(), bytes, over_old, std::uint64_t{0});
      PauseOnceForTest();
      // The new start on the disk while the old rest is still behind it: until the cut, a
      // failure can put the old start back and have the old text whole.
      if (!::FlushFileBuffers(handle.get())) RaiseLastError();
      if (!CutTo(handle, content.size())) RaiseLastError();
    } catch (const Exception& failure) {
      // Where the old text cannot be put back, the journal stays for the next run to do it.
      const bool put_back = old && TryWriteAll(handle, *old) && CutTo(handle, old_size);
      if (!put_back) throw LeftPartlyWritten(failure);
      if (journalled) RemoveJournal();
      throw;
    }
    // Cut: the file holds the whole new text, which a failure to flush the cut leaves there
    // (and the journal too, which the next run then removes).
    if (!::FlushFileBuffers(handle.get())) RaiseLastError();
    if (journalled) RemoveJournal();
    handle.Close();
  }

  // The journal of this write (base/in_place_journal.h), written through to the disk beside the
  // name before the first byte changes, so that a run ended by force in the middle of the write
  // is put back by the next. Where the text is the old one already, none is needed; where the
  // folder has no room or rights for it, the write goes on without, as before (the old text is
  // whole in its .bak). Any other failure is raised, the file unchanged.
  bool MadeJournal(std::uint64_t old_size, const std::string& old_start,
                   std::string_view content) const {
    if (old_size == content.size() && old_start == content) return false;
    const DWORD error =
        MakeFileOnDiskOrError(JournalName(), InPlaceJournalBytes(old_size, old_start, content));
    if (error == ERROR_SUCCESS) return true;
    if (SendsInPlace(error) || error == ERROR_FILE_EXISTS) return false;
    RaiseWindowsError(error);
  }

  // Removes this write's journal once the file is whole again; a failure to is no failure of
  // the export's: the next run finds the file whole, and removes the journal.
  void RemoveJournal() const { ::DeleteFileW(JournalName().c_str()); }

  std::wstring JournalName() const {
    return path_ + std::wstring(kJournalSuffix.begin(), kJournalSuffix.end());
  }

  // The old file for writing in place, and for reading what is written over where the user may
  // read it; shared for reading only, so that a patch cannot read half of each text (a patch
  // reading it is waited for). Opened here only where the name's first opening could not serve
  // (OpenExistingFile), or was let go for a replacement in one step that did not come.
  UniqueHandle OpenForInPlace() const {
    try {
      return OpenHandleWaiting(path_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
    } catch (const EInOutError& failure) {
      if (failure.Code() != kCodeAccessDenied) throw;
    }
    return OpenHandleWaiting(path_, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
  }

  // The file's first `count` bytes, or nothing where it cannot be read.
  static std::optional<std::string> ReadStart(const UniqueHandle& handle, std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t done = 0; done < count;) {
      OVERLAPPED position = At(done);
      DWORD got = 0;
      if (!::ReadFile(handle.get(), bytes.data() + done, static_cast<DWORD>(count - done), &got,
                      &position) ||
          got == 0) {
        return std::nullopt;
      }
      done += got;
    }
    return bytes;
  }

  static bool TryWriteAll(const UniqueHandle& handle, const std::string& bytes) {
    try {
      WriteAll(handle.get(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
               std::uint64_t{0});
      return true;
    } catch (const Exception&) {
      return false;
    }
  }

  // Cuts the file to `length` bytes; in a test build the first cut may fail
  // (FailFirstCutForTest), as a failing disk's may: the old text must come back.
  static bool CutTo(const UniqueHandle& handle, std::uint64_t length) {
    if (FailFirstCutForTest()) return false;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(length);
    return ::SetFilePointerEx(handle.get(), end, nullptr, FILE_BEGIN) &&
           ::SetEndOfFile(handle.get());
  }

  std::wstring path_;  // absolute, long form
  UniqueHandle handle_;
  FileIdentity identity_;
  Road road_;
  bool done_ = false;
};

// Whether `name` is the console device CON, which a process without a console window (its
// output redirected, as under Wine in a pipe) cannot open: its text then goes where the
// console's would, to standard output.
bool IsConsoleDevice(const std::wstring& name) {
  return ::CompareStringOrdinal(name.c_str(), static_cast<int>(name.size()), L"\\\\.\\CON", -1,
                                TRUE) == CSTR_EQUAL;
}

// A handle of standard output of the program's own, to be closed without closing the output.
UniqueHandle StandardOutputCopy() {
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (!::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_OUTPUT_HANDLE),
                         ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    RaiseLastError();
  }
  return UniqueHandle(copy);
}

// An existing plain file under `name`, opened once for all the export does with it: to read its
// old text and to write the new one in place, shared for reading only as a write in place is
// (OpenForInPlace), and so not opened again by name. Null where it cannot be so opened (no such
// file, a folder, a device, write-protected, not readable, held by another program): the name
// then takes the way that tells each case (OpenOutputFile).
std::unique_ptr<OutputFile> OpenExistingFile(const std::wstring& name) {
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  constexpr DWORD kNoPlainFile =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DEVICE;
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kNoPlainFile) != 0) return nullptr;
  const HANDLE opened = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return nullptr;
  UniqueHandle handle(opened);
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK) return nullptr;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return nullptr;
  }
  const Road road = SuitsOneStep(name, handle, info) ? Road::kOneStep : Road::kInPlace;
  return std::make_unique<Win32OutputFile>(name, std::move(handle), IdentityOf(info), road);
}

}  // namespace

std::unique_ptr<OutputFile> StandardOutputAsFile(const std::wstring& name, FileIdentity identity) {
  return std::make_unique<Win32OutputFile>(name, StandardOutputCopy(), identity, Road::kStream);
}

// The name is opened first, so that a device (NUL, CON) is known by its handle; a free name is
// made now, so that a name the folder won't take is reported first. An existing file goes the
// one-opening way where it can (OpenExistingFile); else it is opened to write, for what that
// tells, and closed again.
std::unique_ptr<OutputFile> OpenOutputFile(const std::wstring& name) {
  if (std::unique_ptr<OutputFile> existing = OpenExistingFile(name)) return existing;
  HANDLE opened = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt <= 250; ++attempt) {  // a patch reading it: waited for
    opened = ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_SHARING_VIOLATION) break;
    ::Sleep(20);
  }
  if (opened == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_INVALID_HANDLE && IsConsoleDevice(name)) {
      return StandardOutputAsFile(name, FileIdentity{});
    }
    if (error != ERROR_FILE_NOT_FOUND) RaiseWindowsError(error);
    const HANDLE made =
        ::CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE) {
      RaiseWindowsError(CauseOfRefusedMaking(::GetLastError(), name));
    }
    UniqueHandle handle(made);
    // Deleted by the system when its handle goes, also when the process is ended by force
    // before the text is whole; kept only once it is (WriteStream).
    if (!DeletesOnClose(handle, true)) {
      const DWORD refused = ::GetLastError();
      { UniqueHandle discard(handle.Release()); }
      ::DeleteFileW(name.c_str());  // made by this run just now
      RaiseWindowsError(refused);
    }
    const FileIdentity identity = IdentityOf(InfoOf(handle));
    return std::make_unique<Win32OutputFile>(name, std::move(handle), identity, Road::kNewFile);
  }
  UniqueHandle handle(opened);
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK) {
    // A device has no file identity.
    return std::make_unique<Win32OutputFile>(name, std::move(handle), FileIdentity{},
                                             Road::kStream);
  }
  const BY_HANDLE_FILE_INFORMATION info = InfoOf(handle);
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    RaiseIoError(kCodeAccessDenied);
  }
  const Road road = SuitsOneStep(name, handle, info) ? Road::kOneStep : Road::kInPlace;
  handle.Close();
  return std::make_unique<Win32OutputFile>(name, UniqueHandle(), IdentityOf(info), road);
}

}  // namespace quorvel
