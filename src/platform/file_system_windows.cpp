// Windows implementation of the file seam's system calls (file_system.cpp
// holds what is the same on every platform): one HANDLE per File, every
// call checked, each failure carried up with its file and the system's own
// text.
#include "platform/file_system.h"

#include <windows.h>

#include "platform/file_system_windows.h"
#include "platform/text_windows.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace desk {

namespace windows_files {

bool openMayBeRetried(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

bool replaceMayBeRetried(DWORD error, bool targetIsReadOnly) {
  if (error == ERROR_ACCESS_DENIED) return !targetIsReadOnly;
  return openMayBeRetried(error);
}

PosixRenameOutcome posixRenameOutcome(bool sourceOpened, bool renamed) {
  return sourceOpened && renamed ? PosixRenameOutcome::Done : PosixRenameOutcome::TryTheOlderWay;
}

DWORD attributesToCarryOver(DWORD replacedAttributes) {
  if (replacedAttributes == INVALID_FILE_ATTRIBUTES) return 0;
  return replacedAttributes & FILE_ATTRIBUTE_READONLY;
}

bool folderFlushNotAllowed(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_PARAMETER ||
         error == ERROR_NOT_SUPPORTED || error == ERROR_SHARING_VIOLATION;
}

FileIdentityParts identityParts(const FileIdAnswer& answer) {
  FileIdentityParts parts;
  parts.device = answer.volumeSerialNumber;
  if (!answer.haveFileIdInfo) {
    parts.inode = answer.fileIndex;
    return parts;
  }
  for (int byte = 7; byte >= 0; --byte) {
    parts.inode = (parts.inode << 8) | answer.fileId[byte];
    parts.inodeHigh = (parts.inodeHigh << 8) | answer.fileId[byte + 8];
  }
  return parts;
}

}  // namespace windows_files

namespace {

using namespace windows_files;

// Every opener lets others read, write, rename and delete meanwhile, as a
// POSIX descriptor does; only the lock below keeps changes apart.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The information class of a rename with flags (Windows 10 from 1709). The
// mingw-w64 headers hide its name behind a version test that no setting
// passes; 22 is its number in the system's own headers.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// ReadFile and WriteFile take at most a DWORD of bytes at a time.
constexpr std::size_t kLargestTransfer = 1u << 30;

HANDLE handleOf(std::intptr_t descriptor) { return reinterpret_cast<HANDLE>(descriptor); }
std::intptr_t descriptorOf(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

Status lastError(const std::string& operation, const std::string& name) {
  return Status::failure(operation, name, static_cast<int>(GetLastError()));
}

// The name as the system's wide-character calls take it. False (with the
// system's error set) for a name that is not valid UTF-8.
bool widen(const std::string& name, std::wstring& out) {
  out.clear();
  if (name.empty()) return true;
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()),
                                   nullptr, 0);
  if (length <= 0) return false;
  out.resize(static_cast<std::size_t>(length));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()), out.data(),
                             length) == length;
}

bool isMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Runs `attempt` (a system call: true on success, the system's error set on
// failure), and again for a moment while another program holds the file, as
// long as `mayBeRetried` says that its error may pass. True once it
// succeeds; false with the last try's error set. The one wait for a brief
// hold, for opens and replaces alike.
template <typename Attempt, typename MayBeRetried>
bool waitingOutBriefHolds(const Attempt& attempt, const MayBeRetried& mayBeRetried) {
  const ULONGLONG deadline = GetTickCount64() + kBriefHoldMilliseconds;
  for (;;) {
    if (attempt()) return true;
    const DWORD error = GetLastError();
    if (!mayBeRetried(error) || GetTickCount64() >= deadline) {
      SetLastError(error);
      return false;
    }
    Sleep(kBriefHoldPauseMilliseconds);
  }
}

// CreateFileW, tried again for a moment while another program holds the
// file (openMayBeRetried). The system's error stays set on failure.
HANDLE openWaitingOutBriefHolds(const std::wstring& name, DWORD rights, DWORD disposition, DWORD flags) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  (void)waitingOutBriefHolds(
      [&] {
        handle = CreateFileW(name.c_str(), rights, kShareAll, nullptr, disposition, flags, nullptr);
        return handle != INVALID_HANDLE_VALUE;
      },
      openMayBeRetried);
  return handle;
}

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

// The identity of an open file: the 128-bit file ID where the system gives
// it, else the 64-bit index. False with the system's error set.
bool identityOfHandle(HANDLE handle, FileIdentity& out) {
  FileIdAnswer answer;
  FILE_ID_INFO idInfo;
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &idInfo, sizeof idInfo)) {
    answer.haveFileIdInfo = true;
    answer.volumeSerialNumber = idInfo.VolumeSerialNumber;
    static_assert(sizeof idInfo.FileId.Identifier == sizeof answer.fileId);
    std::memcpy(answer.fileId, idInfo.FileId.Identifier, sizeof answer.fileId);
  } else {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return false;
    answer.volumeSerialNumber = info.dwVolumeSerialNumber;
    answer.fileIndex = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
  const FileIdentityParts parts = identityParts(answer);
  out = FileIdentity{parts.device, parts.inode, parts.inodeHigh};
  return true;
}

// Gives an open file the read-only attribute, the others it has kept.
bool addAttributes(HANDLE handle, DWORD attributes) {
  if (attributes == 0) return true;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return false;
  // Times of 0 are left as they are.
  basic.CreationTime.QuadPart = 0;
  basic.LastAccessTime.QuadPart = 0;
  basic.LastWriteTime.QuadPart = 0;
  basic.ChangeTime.QuadPart = 0;
  basic.FileAttributes = (basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)) | attributes;
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
}

bool fullPath(const std::wstring& name, std::wstring& out) {
  DWORD length = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (length == 0) return false;
  out.assign(length, L'\0');
  DWORD written = GetFullPathNameW(name.c_str(), length, out.data(), nullptr);
  if (written == 0 || written >= length) return false;
  out.resize(written);
  return true;
}

// The folder that holds `path`, a full path: all before its last separator.
std::wstring folderOf(const std::wstring& path) {
  const std::size_t last = path.find_last_of(L"\\/");
  if (last == std::wstring::npos) return L".";
  // "C:\" keeps its separator: "C:" alone is that drive's working folder.
  return path.substr(0, last == 0 || path[last - 1] == L':' ? last + 1 : last);
}

// Flushes the folder that holds `path` where the system allows it (see
// folderFlushNotAllowed), so that a new name in it reaches the disk too.
Status flushFolderOf(const std::wstring& path, const std::string& name) {
  std::wstring full;
  if (!fullPath(path, full)) return lastError("sync folder of", name);
  HANDLE folder = CreateFileW(folderOf(full).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    if (folderFlushNotAllowed(GetLastError())) return Status::success();
    return lastError("sync folder of", name);
  }
  Status status = Status::success();
  if (!FlushFileBuffers(folder) && !folderFlushNotAllowed(GetLastError())) status = lastError("sync folder of", name);
  CloseHandle(folder);
  return status;
}

// What every rename does once the file is under its new name: the
// attributes carried over from the file it replaced are set, then the file
// and its folder are flushed, so that both the data and the name reach the
// disk (MOVEFILE_WRITE_THROUGH promises that only for a move done as a copy).
// `renamed` is the file's handle where the caller has one open for writing.
Status settleRenamedFile(HANDLE renamed, const std::wstring& to, const std::string& toName, DWORD carried) {
  HANDLE opened = INVALID_HANDLE_VALUE;
  if (renamed == INVALID_HANDLE_VALUE) {
    opened = openWaitingOutBriefHolds(to, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    if (opened == INVALID_HANDLE_VALUE) return lastError("sync", toName);
    renamed = opened;
  }
  Status status = Status::success();
  if (!addAttributes(renamed, carried)) status = lastError("set attributes of", toName);
  if (status.ok() && !FlushFileBuffers(renamed)) status = lastError("sync", toName);
  if (opened != INVALID_HANDLE_VALUE && !CloseHandle(opened) && status.ok()) status = lastError("close", toName);
  if (status.ok()) status = flushFolderOf(to, toName);
  return status;
}

// Tries a rename with POSIX semantics: `to` is replaced even while other
// programs hold it open, and they go on with the old file. False when it did
// not happen (the system lacks it, or refused), so that the caller tries the
// older way; true once the rename is done, with `status` telling whether
// the new name also reached the disk. `from` is writable (createNew makes
// every file so), which the handle's GENERIC_WRITE needs for the flush.
bool renamedWithPosixSemantics(const std::wstring& from, const std::wstring& to, const std::string& toName,
                               DWORD carried, Status& status) {
  std::wstring target;
  if (!fullPath(to, target)) return false;
  HANDLE source = CreateFileW(from.c_str(), DELETE | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  const bool opened = source != INVALID_HANDLE_VALUE;
  bool renamed = false;
  if (opened) {
    const std::size_t nameBytes = target.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes, 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    std::copy(target.begin(), target.end(), info->FileName);
    renamed = SetFileInformationByHandle(source, kFileRenameInfoEx, info, static_cast<DWORD>(buffer.size()));
  }
  if (posixRenameOutcome(opened, renamed) == PosixRenameOutcome::Done) {
    status = settleRenamedFile(source, to, toName, carried);
  }
  if (opened) CloseHandle(source);
  return posixRenameOutcome(opened, renamed) == PosixRenameOutcome::Done;
}

// The system says "path not found" both where a folder on the way is
// missing and where a file stands in a folder's place; POSIX tells the two
// apart, and so do the reports: true for a file on the way.
bool fileStandsOnTheWay(const std::wstring& path) {
  for (std::size_t at = path.find_first_of(L"\\/"); at != std::wstring::npos;
       at = path.find_first_of(L"\\/", at + 1)) {
    if (at == 0) continue;
    const DWORD attributes = GetFileAttributesW(path.substr(0, at).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  }
  return false;
}

}  // namespace

Status Status::failure(const std::string& operation, const std::string& fileName, int errorNumber) {
  const DWORD error = static_cast<DWORD>(errorNumber);
  Kind kind = Kind::Other;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: kind = Kind::NotFound; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: kind = Kind::AlreadyExists; break;
    case ERROR_ACCESS_DENIED: kind = Kind::AccessDenied; break;
    case ERROR_DIRECTORY: kind = Kind::NotAFolder; break;
    case ERROR_FILENAME_EXCED_RANGE: kind = Kind::NameTooLong; break;
    case ERROR_CANT_RESOLVE_FILENAME: kind = Kind::TooManyLinks; break;
    case ERROR_CRC:
    case ERROR_IO_DEVICE: kind = Kind::DiskError; break;
    default: break;
  }
  std::string reason;
  if (error != 0) {
    reason = windows_text::systemErrorText(error, 0);
    if (reason.empty()) reason = "system error " + std::to_string(error);
  }
  return failure(kind, operation, fileName, reason, errorNumber);
}

namespace {

// A folder never opens without backup semantics: the system calls that
// access denied, so an open's failure says what stands there instead.
Status folderSaidAsSuch(Status status, const std::wstring& wide, const std::string& name) {
  if (status.kind() != Status::Kind::AccessDenied) return status;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return status;
  return Status::failure(Status::Kind::IsAFolder, "open", name, "is a folder", status.errorNumber());
}

}  // namespace

Status File::open(const std::string& name, Access access, File& out, Links) {
  std::wstring wide;
  if (!widen(name, wide)) return lastError("open", name);
  const DWORD rights = access == Access::ReadOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  // A scanner or backup tool that holds the file for a moment is waited out.
  HANDLE handle = openWaitingOutBriefHolds(wide, rights, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) {
    Status status = folderSaidAsSuch(lastError("open", name), wide, name);
    if (status.errorNumber() == ERROR_PATH_NOT_FOUND && fileStandsOnTheWay(wide)) {
      return Status::failure(Status::Kind::NotAFolder, "open", name, "a part of the path is not a folder",
                             status.errorNumber());
    }
    return status;
  }
  File opened(descriptorOf(handle), name);
  // A device or a pipe opens like a file, but is none.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    return Status::failure(Status::Kind::NotARegularFile, "open", name, "not a regular file", 0);
  }
  out = std::move(opened);
  return Status::success();
}

Status File::createNew(const std::string& name, unsigned permissionBits, File& out) {
  std::wstring wide;
  if (!widen(name, wide)) return lastError("create", name);
  // CREATE_NEW refuses any existing name; FILE_FLAG_OPEN_REPARSE_POINT makes
  // a symbolic link count as existing instead of being followed. Always
  // writable, whatever the bits: a read-only file could be neither renamed
  // with POSIX semantics nor removed, and renameOver() gives the new file
  // the read-only attribute of the one it replaces once it is in place.
  (void)permissionBits;
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError("create", name);
  out = File(descriptorOf(handle), name);
  return Status::success();
}

Status File::openLockFile(const std::string& name, const std::string&, unsigned, File& out) {
  std::wstring wide;
  if (!widen(name, wide)) return lastError("open", name);
  // OPEN_ALWAYS makes the file where none stands and opens the one that
  // does, made by whichever program came first. FILE_FLAG_OPEN_REPARSE_POINT
  // opens a symbolic link itself, which is then refused below, unfollowed.
  HANDLE handle = openWaitingOutBriefHolds(wide, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) {
    return folderSaidAsSuch(lastError("open", name), wide, name);
  }
  File opened(descriptorOf(handle), name);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return lastError("stat", name);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    return Status::failure(Status::Kind::TooManyLinks, "open", name, "a symbolic link stands in its place", 0);
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || GetFileType(handle) != FILE_TYPE_DISK) {
    return Status::failure(Status::Kind::Other, "open", name, "not a regular file", 0);
  }
  out = std::move(opened);
  return Status::success();
}

Status File::readOnce(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) {
  OVERLAPPED position = at(offset);
  DWORD read = 0;
  const DWORD wanted = static_cast<DWORD>(std::min(count, kLargestTransfer));
  if (!ReadFile(handleOf(descriptor_), buffer, wanted, &read, &position)) {
    if (GetLastError() != ERROR_HANDLE_EOF) return lastError("read", name_);
    read = 0;  // at or past the end
  }
  got = read;
  return Status::success();
}

Status File::writeOnce(std::uint64_t offset, const void* buffer, std::size_t count, std::size_t& put) {
  OVERLAPPED position = at(offset);
  DWORD written = 0;
  const DWORD step = static_cast<DWORD>(std::min(count, kLargestTransfer));
  if (!WriteFile(handleOf(descriptor_), buffer, step, &written, &position)) return lastError("write", name_);
  if (written == 0) return Status::failure(Status::Kind::Other, "write", name_, "nothing written", 0);
  put = written;
  return Status::success();
}

Status File::size(std::uint64_t& bytes) {
  LARGE_INTEGER length;
  if (!GetFileSizeEx(handleOf(descriptor_), &length)) return lastError("size", name_);
  bytes = static_cast<std::uint64_t>(length.QuadPart);
  return Status::success();
}

Status File::truncate(std::uint64_t bytes) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(bytes);
  if (!SetFileInformationByHandle(handleOf(descriptor_), FileEndOfFileInfo, &end, sizeof end)) {
    return lastError("truncate", name_);
  }
  return Status::success();
}

Status File::sync() {
  if (!FlushFileBuffers(handleOf(descriptor_))) return lastError("sync", name_);
  return Status::success();
}

namespace {

// The lock byte, as every program of every build locks it: offset 0, one
// byte long. `wait` false: fails at once while another handle holds it.
bool lockByte(HANDLE handle, bool wait) {
  OVERLAPPED position = at(0);
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  return LockFileEx(handle, flags, 0, 1, 0, &position);
}

bool isLockHeld(DWORD error) { return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING; }

}  // namespace

Status File::tryLockByte() {
  if (lockByte(handleOf(descriptor_), false)) return Status::success();
  const DWORD error = GetLastError();
  if (isLockHeld(error)) {
    return Status::failure(Status::Kind::LockHeld, "lock", name_, "held by another program", static_cast<int>(error));
  }
  return Status::failure("lock", name_, static_cast<int>(error));
}

Status File::waitForLockByte() {
  if (!lockByte(handleOf(descriptor_), true)) return lastError("lock", name_);
  return Status::success();
}

void File::pauseMilliseconds(unsigned milliseconds) { Sleep(milliseconds); }

Status File::releaseForReplace() {
  if (descriptor_ == kNotOpen) return Status::success();
  HANDLE handle = handleOf(descriptor_);
  descriptor_ = kNotOpen;
  if (!CloseHandle(handle)) return lastError("close", name_);
  return Status::success();
}

// The access rights lie in access lists, which are not looked at; the
// read-only attribute goes with renameOver().
Status File::takeAccessOf(File&) { return Status::success(); }

Status File::identity(FileIdentity& out) {
  if (!identityOfHandle(handleOf(descriptor_), out)) return lastError("stat", name_);
  return Status::success();
}

Status File::permissionBits(unsigned& bits) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handleOf(descriptor_), &info)) return lastError("stat", name_);
  bits = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0400u : 0600u;
  return Status::success();
}

Status File::otherWriters(OtherWriters& out) {
  out = {};
  return Status::success();
}

Status File::openToLookAt(const std::string& name, File& out) {
  std::wstring wide;
  if (!widen(name, wide)) return lastError("open", name);
  // No access rights asked: this works whatever the file's sharing and
  // access list. Backup semantics let a folder open, to be refused below.
  HANDLE handle = CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError("open", name);
  File opened(descriptorOf(handle), name);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return lastError("stat", name);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    return Status::failure(Status::Kind::IsAFolder, "open", name, "is a folder", 0);
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    return Status::failure(Status::Kind::NotARegularFile, "open", name, "not a regular file", 0);
  }
  out = std::move(opened);
  return Status::success();
}

Status File::mayBeWrittenOnlyByWritersOf(File&, bool& answer) {
  answer = true;
  return Status::success();
}

Status File::closeDescriptor() {
  HANDLE handle = handleOf(descriptor_);
  descriptor_ = kNotOpen;
  Status status = Status::success();
  // The system lets go of a closed handle's locks only in its own time, so
  // the lock is let go first, at once.
  if (locked_ && !UnlockFile(handle, 0, 0, 1, 0)) status = lastError("unlock", name_);
  if (!CloseHandle(handle) && status.ok()) status = lastError("close", name_);
  return status;
}

bool nameExists(const std::string& name) {
  std::wstring wide;
  if (!widen(name, wide)) return true;
  // GetFileAttributesW does not follow a symbolic link, so a dangling one
  // counts too.
  if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  // Only a name that is certainly free counts as free.
  return !isMissing(GetLastError());
}

Status lookAtName(const std::string& name, NameInfo& out) {
  out = NameInfo{};
  std::wstring wide;
  if (!widen(name, wide)) return lastError("stat", name);
  // GetFileAttributesW does not follow a symbolic link (a reparse point).
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (isMissing(GetLastError())) return Status::success();
    return lastError("stat", name);
  }
  out.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? NameInfo::Kind::Other
             : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? NameInfo::Kind::Folder
                                                         : NameInfo::Kind::File;
  return Status::success();
}

Status workingFolderIsWritable(bool& writable) {
  writable = true;
  return Status::success();
}

Status folderOfNameIsWritable(const std::string&, bool& writable) { return workingFolderIsWritable(writable); }

// The file seam here replaces what stands under the name itself.
Status nameLedTo(const std::string& name, std::string& out) {
  out = name;
  return Status::success();
}

Status identityOfNameItself(const std::string& name, FileIdentity& out) {
  std::wstring wide;
  if (!widen(name, wide)) return lastError("stat", name);
  // FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link itself, unfollowed.
  HANDLE handle = CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastError("stat", name);
  Status status = identityOfHandle(handle, out) ? Status::success() : lastError("stat", name);
  CloseHandle(handle);
  return status;
}

Status permissionBitsOfName(const std::string& name, unsigned& bits) {
  std::wstring wide;
  if (!widen(name, wide)) return lastError("stat", name);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return lastError("stat", name);
  bits = (attributes & FILE_ATTRIBUTE_READONLY) ? 0400u : 0600u;
  return Status::success();
}

Status removeName(const std::string& name) {
  std::wstring wide;
  if (!widen(name, wide)) return lastError("remove", name);
  // DeleteFileW removes a symbolic link itself, never its target.
  if (DeleteFileW(wide.c_str()) || isMissing(GetLastError())) return Status::success();
  // It refuses a file with the read-only attribute (a scratch file of an
  // earlier version, or one marked by hand), which POSIX would remove: the
  // attribute is cleared first.
  const DWORD refusal = GetLastError();
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (refusal != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
      !(attributes & FILE_ATTRIBUTE_READONLY) || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Status::failure("remove", name, static_cast<int>(refusal));
  }
  DWORD writable = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (!SetFileAttributesW(wide.c_str(), writable == 0 ? FILE_ATTRIBUTE_NORMAL : writable)) {
    return lastError("remove", name);
  }
  if (!DeleteFileW(wide.c_str()) && !isMissing(GetLastError())) return lastError("remove", name);
  return Status::success();
}

namespace {

// Clears or puts back the read-only attribute under a name; `attributes` as
// GetFileAttributesW gave them.
bool setReadOnly(const std::wstring& name, DWORD attributes, bool readOnly) {
  DWORD changed = readOnly ? (attributes | FILE_ATTRIBUTE_READONLY) : (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  changed &= ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
  return SetFileAttributesW(name.c_str(), changed == 0 ? FILE_ATTRIBUTE_NORMAL : changed);
}

Status replaceByMove(const std::wstring& from, const std::wstring& to, const std::string& operation,
                     const std::string& toName, DWORD carried) {
  // Without POSIX semantics the replace fails while any program holds `to`
  // open, even one that allowed deleting; a reader in another window lets go
  // soon.
  const bool moved = waitingOutBriefHolds(
      [&] { return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0; },
      [&](DWORD error) {
        const DWORD attributes = GetFileAttributesW(to.c_str());
        return replaceMayBeRetried(error,
                                   attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY));
      });
  if (!moved) return lastError(operation, toName);
  return settleRenamedFile(INVALID_HANDLE_VALUE, to, toName, carried);
}

}  // namespace

Status renameOver(const std::string& from, const std::string& to) {
  const std::string operation = "rename " + from + " to";
  std::wstring wideFrom;
  std::wstring wideTo;
  if (!widen(from, wideFrom) || !widen(to, wideTo)) return lastError(operation, to);
  // Neither way of renaming replaces a file with the read-only attribute:
  // it is cleared for the rename, given to the new file once it is in place,
  // and put back on the old one when the rename fails.
  const DWORD replaced = GetFileAttributesW(wideTo.c_str());
  const DWORD carried = attributesToCarryOver(replaced);
  if ((carried & FILE_ATTRIBUTE_READONLY) && !setReadOnly(wideTo, replaced, false)) return lastError(operation, to);
  Status status = Status::success();
  if (!renamedWithPosixSemantics(wideFrom, wideTo, to, carried, status)) {
    status = replaceByMove(wideFrom, wideTo, operation, to, carried);
    if (!status.ok() && (carried & FILE_ATTRIBUTE_READONLY) && nameExists(from)) {
      (void)setReadOnly(wideTo, replaced, true);
    }
  }
  return status;
}

Status placeWithoutReplacing(const std::string& from, const std::string& to) {
  const std::string operation = "move " + from + " to";
  std::wstring wideFrom;
  std::wstring wideTo;
  if (!widen(from, wideFrom) || !widen(to, wideTo)) return lastError(operation, to);
  // Without MOVEFILE_REPLACE_EXISTING the move fails on any name in use, a
  // dangling link included.
  if (!MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_WRITE_THROUGH)) return lastError(operation, to);
  return settleRenamedFile(INVALID_HANDLE_VALUE, wideTo, to, 0);
}

// Every rename flushes its file and folder itself.
Status syncWorkingFolder() { return Status::success(); }
Status syncFolderOf(const std::string&) { return Status::success(); }

Status syncFolder(const std::string&) { return Status::success(); }

Status listFolder(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  std::wstring pattern;
  if (!widen(folder + "\\*", pattern)) return lastError("list", folder);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return lastError("list", folder);
  DWORD error = ERROR_SUCCESS;
  for (;;) {
    const std::wstring wide = found.cFileName;
    if (wide != L"." && wide != L"..") {
      const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                             nullptr, nullptr);
      std::string name(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
      if (length <= 0 || WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), name.data(),
                                             length, nullptr, nullptr) != length) {
        error = GetLastError();
        break;
      }
      names.push_back(std::move(name));
    }
    if (!FindNextFileW(search, &found)) {
      error = GetLastError();
      if (error == ERROR_NO_MORE_FILES) error = ERROR_SUCCESS;
      break;
    }
  }
  FindClose(search);
  if (error != ERROR_SUCCESS) return Status::failure("list", folder, static_cast<int>(error));
  return Status::success();
}

}  // namespace desk
