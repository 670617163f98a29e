// What the Windows file seam decides from the system's answers, apart from
// the calls that give them, so that a unit test can feed it answers that
// wine never gives (a read-only target refused, a rename with POSIX
// semantics refused or done). Only file_system_windows.cpp and the Windows
// unit tests include this.
#pragma once

#include <windows.h>

#include <cstdint>

namespace desk::windows_files {

// How long an open or a rename keeps being tried while another program (a
// virus scanner, a backup or indexing tool, a reader in another window)
// holds the file for a moment, and the pause between two tries. One bound
// for every call that waits so.
inline constexpr ULONGLONG kBriefHoldMilliseconds = 5000;
inline constexpr DWORD kBriefHoldPauseMilliseconds = 50;

// An open refused with this error may succeed in a moment: the file is
// opened elsewhere without sharing (ERROR_SHARING_VIOLATION), or a range of
// it is locked while the system opens it (ERROR_LOCK_VIOLATION). The desks'
// own lock is on the lock file, never on the data file, so neither comes
// from another desk.
bool openMayBeRetried(DWORD error);

// The same for a replace done with MoveFileExW, which also says access
// denied while another program holds the target open; but access denied
// from a target that carries the read-only attribute is that attribute, and
// lasts.
bool replaceMayBeRetried(DWORD error, bool targetIsReadOnly);

// What became of a rename with POSIX semantics, from whether its handle
// opened and whether SetFileInformationByHandle took it (with the error it
// gave): done, or not done and worth the older way (the system or the file
// system lacks it: any refusal, since the older way reports its own).
enum class PosixRenameOutcome { Done, TryTheOlderWay };
PosixRenameOutcome posixRenameOutcome(bool sourceOpened, bool renamed);

// The attributes that a replacing file is given once it is in the place of
// one with `replacedAttributes` (INVALID_FILE_ATTRIBUTES when nothing was
// there): the read-only attribute goes over to it; 0 when nothing is to be
// set.
DWORD attributesToCarryOver(DWORD replacedAttributes);

// After a rename the folder's handle is flushed where the system lets a
// program do it: a folder opens for writing only with backup semantics, and
// the system documents no flush of it. True for the errors that say the
// system or its file system does not allow it (then nothing is lost that a
// flush of the file itself did not already commit); false for a real
// failure of the disk, which is reported.
bool folderFlushNotAllowed(DWORD error);

// A file's identity from the 128-bit file ID where the system gives one
// (FileIdInfo, from Windows 8 and Server 2012; ReFS does not keep the 64-bit
// index unique), else from the volume serial number and the 64-bit index.
struct FileIdAnswer {
  bool haveFileIdInfo = false;
  std::uint64_t volumeSerialNumber = 0;  // FILE_ID_INFO's, or the 32-bit one
  unsigned char fileId[16] = {};         // FILE_ID_INFO's FileId, low byte first
  std::uint64_t fileIndex = 0;           // BY_HANDLE_FILE_INFORMATION's
};
struct FileIdentityParts {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t inodeHigh = 0;
};
FileIdentityParts identityParts(const FileIdAnswer& answer);

}  // namespace desk::windows_files
