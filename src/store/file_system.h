// The operating system's file calls, behind a thin seam of our own.
//
// Everything the program does to files goes through this header; the POSIX
// build implements it in file_system_posix.cpp, the Windows build in
// file_system_windows.cpp, and no screen knows which one runs. Where the two
// systems differ, each call says what it promises on each.
//
// Calling sequence and error handling:
//
//   File file;
//   Status status = File::open(name, File::Access::ReadWrite, file);
//   if (!status.ok()) { ...report in the screen's own words... }
//   status = file.writeAt(offset, bytes, count);   // whole, or an error
//   status = file.sync();                          // data is on disk after this
//   status = file.close();                         // close errors are reported too
//
// Every call returns a Status; none throws and none hides a failure. A failed
// Status carries the operation, the file name and the system's reason, for
// whoever debugs it; the screens show their own texts instead, since nothing
// of the program goes to the standard error.
//
// A File owns one open descriptor (a HANDLE on Windows). Its destructor
// closes one that is still open without reporting, which only happens on
// paths that are already failing; every path that succeeds calls close() and
// checks it.
//
// Names are UTF-8, relative to the working folder or absolute. On Windows
// they are matched without regard to letter case, as the system does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace desk {

class Status {
 public:
  // What kind of failure, for the callers that act on it or put it in
  // words; the code outside the platform files never looks at a system's
  // error numbers.
  enum class Kind {
    None,           // ok()
    NotFound,       // nothing stands under the name (or its folder is missing)
    AlreadyExists,  // something stands under the name already
    AccessDenied,   // the file's or folder's access rights refuse it
    IsAFolder,      // a folder stands where a file was asked for
    NotARegularFile,  // a FIFO, a device, a socket or the like stands where a file was asked for
    NotAFolder,     // a part of the path is a file, not a folder
    NameTooLong,
    TooManyLinks,   // symbolic links that lead round in a circle, or too far
    DiskError,      // the disk or device reported an input/output error
    LockedElsewhere,  // tryLockExclusive(): another File holds the lock now
    Other,
  };

  static Status success() { return Status(); }
  // Each platform file defines this one: it turns the system's error number
  // (errno on POSIX, GetLastError() on Windows; 0 when no system call
  // failed) into a kind and the system's own text for it.
  static Status failure(const std::string& operation, const std::string& fileName, int errorNumber);
  // Shared by the platforms (status.cpp): "operation fileName: reason".
  static Status failure(Kind kind, const std::string& operation, const std::string& fileName,
                        const std::string& reason, int errorNumber);

  bool ok() const { return message_.empty(); }
  // "operation fileName: reason"; empty when ok().
  const std::string& message() const { return message_; }
  Kind kind() const { return kind_; }
  // The system's error number, 0 when ok() or when no system call failed.
  int errorNumber() const { return errorNumber_; }

 private:
  Status() = default;
  std::string message_;
  Kind kind_ = Kind::None;
  int errorNumber_ = 0;
};

// Which file a name refers to: two names (or a name and an open file) refer to
// the same file exactly when their identities are equal. The device and inode
// numbers on POSIX; the volume's serial number and the file index on Windows.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

class File {
 public:
  enum class Access { ReadOnly, ReadWrite };

  // Opens an existing regular file, following a symbolic link to it; never
  // creates one, and never waits: anything else under the name (a FIFO, a
  // device, a folder, a link to one of them) fails at once, unread. On
  // Windows other programs may read, write, rename and delete the file while
  // it is open.
  static Status open(const std::string& name, Access access, File& out);

  // Creates a new file for writing with the given permission bits, exactly
  // (the process's umask does not narrow them). Fails when anything stands
  // under the name already, a symbolic link included, which is never followed.
  // Windows has no permission bits: the file takes the folder's inherited
  // access rights, and bits without the owner's write bit (0200) make it a
  // read-only file.
  static Status createNew(const std::string& name, unsigned permissionBits, File& out);

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool isOpen() const { return descriptor_ != kNotOpen; }
  const std::string& name() const { return name_; }

  // Reads up to `count` bytes at `offset`, fewer only at the end of the file;
  // `bytesRead` tells how many arrived.
  Status readAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& bytesRead);

  // Writes all `count` bytes at `offset`, or fails; a short write is a failure.
  Status writeAt(std::uint64_t offset, const void* buffer, std::size_t count);

  Status size(std::uint64_t& bytes);
  Status truncate(std::uint64_t bytes);
  // The file's data and size reach the disk (fsync; FlushFileBuffers, which
  // needs a file opened for writing).
  Status sync();

  // Waits for an exclusive lock that every program of this kind takes before
  // changing the file. It belongs to this File and goes when the File is
  // closed, also when the process dies; it never keeps anyone from reading.
  // POSIX: an advisory lock on the whole open file (flock), so a second File
  // waits even in the same process. Windows: a named mutex for the file's full
  // path in the logon session (the system's locks on file bytes keep readers
  // out, so none is used), released after the File's handle is closed; a
  // second lock taken by the same thread does not wait. While it waits, the
  // File's handle is closed, so that the holder can replace the file, and
  // the file under the name is opened again once the lock is taken.
  Status lockExclusive();

  // The same lock, taken only if nobody holds it now: never waits. While
  // another File holds it, fails with the kind LockedElsewhere and leaves
  // this File open and unlocked.
  Status tryLockExclusive();

  // Lets go of whatever of this open file would keep renameOver() from
  // replacing it, and keeps its lock; after it, only close() may be called.
  // POSIX: nothing to let go (a rename replaces an open file, and the lock
  // lives on the descriptor until close()). Windows: the handle is closed
  // now, and the lock's mutex is released by close().
  Status releaseForReplace();

  Status identity(FileIdentity& out);
  // POSIX: the file's permission bits. Windows: 0600, or 0400 for a
  // read-only file, so that createNew() with them makes a file like it.
  Status permissionBits(unsigned& bits);

  Status close();

 private:
  static constexpr std::intptr_t kNotOpen = -1;
  File(std::intptr_t descriptor, std::string name) : descriptor_(descriptor), name_(std::move(name)) {}
  // The descriptor on POSIX; the HANDLE on Windows.
  std::intptr_t descriptor_ = kNotOpen;
  // Windows only: the handle of the lock's mutex while it is held, else 0
  // (the POSIX lock lives on the descriptor itself), and the access the file
  // was opened with, for opening it again after a wait for the lock.
  [[maybe_unused]] std::intptr_t lock_ = 0;
  [[maybe_unused]] Access access_ = Access::ReadOnly;
  std::string name_;
};

// True when anything at all stands under the name (a symbolic link, even a
// dangling one, included); false only when the name is certainly free.
bool nameExists(const std::string& name);

// What stands under a name, looked at without following a symbolic link,
// and whether it is this account's: a caller that must remove or replace it
// can tell beforehand whether it may.
struct NameInfo {
  enum class Kind {
    Nothing,  // the name is free
    File,     // a regular file
    Folder,
    Other,    // a symbolic link, a FIFO, a device, a socket
  };
  Kind kind = Kind::Nothing;
  // POSIX: owned by the process's effective user. Windows: always true (an
  // account's rights there lie in access lists, which are not looked at).
  bool ownedByThisAccount = true;
};
Status lookAtName(const std::string& name, NameInfo& out);

// Whether this account may create and remove names in the working folder.
// POSIX: write and search access for the effective user, on a file system
// that is not read-only. Windows: not known before trying; always true.
Status workingFolderIsWritable(bool& writable);

// The identity of the file that the name refers to now, following links.
Status identityOfName(const std::string& name, FileIdentity& out);

// Removes whatever stands under the name, without following a symbolic link.
// A name that is already free is success.
Status removeName(const std::string& name);

// Puts `from` in the place of `to` in one step: at no moment is there no file
// under `to`, and on failure `to` is untouched.
// POSIX: rename(), which succeeds while other programs hold `to` open; they
// go on reading the old file. Windows: a rename with POSIX semantics where the
// system has them (Windows 10 from 1709, NTFS), with the same effect; where
// it has not, MoveFileExW with write-through, which fails while any program
// holds `to` open, so it is retried for a few seconds before it fails.
Status renameOver(const std::string& from, const std::string& to);

// Puts the file named `from` under the name `to`, but only where that name is
// free: it never replaces anything. When anything stands under `to`, fails
// with the kind AlreadyExists and changes nothing. Whether `from` still
// names the file afterwards differs by platform (POSIX makes `to` a second
// link), so the caller removes `from` next with removeName(), which succeeds
// where the name is already free. At no moment is the file under neither name.
Status placeWithoutReplacing(const std::string& from, const std::string& to);

// Makes the names created, removed or renamed in the working folder durable.
// Windows has no folder to sync: renameOver() writes through and a file's
// sync() commits its name, so there this does nothing.
Status syncWorkingFolder();

}  // namespace desk
