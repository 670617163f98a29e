// The operating system's file calls, behind a thin seam of our own.
//
// Everything the program does to files goes through this header; the POSIX
// build implements its system calls in file_system_posix.cpp, the Windows
// build in file_system_windows.cpp, and what is the same on both (Status's
// words, File's moves and close, the read and write loops, how long a lock
// is waited for before the wait is said) lives once in file_system.cpp. No
// screen knows which platform runs. Where the two systems differ, each call
// says what it promises on each.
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
// whoever debugs it: lending-register writes it on the standard error, while
// the desk's screens show their own texts instead.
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
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/wait_notice.h"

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
    LockHeld,       // another program holds the lock (tryLockExclusive() alone)
    NotTrusted,     // a link or lock file that would let another account reach what it may not itself
    NotKept,        // a new file could not be given the group or permission bits of the file it replaces
    Other,
  };

  static Status success() { return Status(); }
  // Each platform file defines this one: it turns the system's error number
  // (errno on POSIX, GetLastError() on Windows; 0 when no system call
  // failed) into a kind and the system's own text for it.
  static Status failure(const std::string& operation, const std::string& fileName, int errorNumber);
  // Shared by the platforms (file_system.cpp): "operation fileName: reason".
  static Status failure(Kind kind, const std::string& operation, const std::string& fileName,
                        const std::string& reason, int errorNumber);

  bool ok() const { return message_.empty(); }
  // "operation fileName: reason"; empty when ok().
  const std::string& message() const { return message_; }
  Kind kind() const { return kind_; }
  // The system's error number, 0 when ok() or when no system call failed.
  int errorNumber() const { return errorNumber_; }
  // What went wrong, in a few words of our own for the kinds above and in
  // the system's own text for any other; empty when ok().
  std::string reasonInWords() const;

 private:
  Status() = default;
  std::string message_;
  std::string systemReason_;
  Kind kind_ = Kind::None;
  int errorNumber_ = 0;
};

// Which file a name refers to: two names (or a name and an open file) refer to
// the same file exactly when their identities are equal. The device and inode
// numbers on POSIX; on Windows the volume's serial number and the 128-bit
// file ID (FileIdInfo) where the system has it, else the 64-bit file index.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t inodeHigh = 0;  // Windows: the high half of a 128-bit file ID
  bool operator==(const FileIdentity&) const = default;
};

class File {
 public:
  enum class Access { ReadOnly, ReadWrite };

  // Which symbolic link under a name open() follows. Another account that
  // may write the folder may put a link under the name; following it is
  // safe only where the link's maker could have reached the file itself.
  enum class Links {
    Any,
    // A link whose owner may itself read the file that was opened through
    // it, or read and write it.
    OwnerMayRead,
    OwnerMayReadAndWrite,
  };

  // Opens an existing regular file, following a symbolic link to it as
  // `links` allows; never creates one, and never waits: anything else under
  // the name (a FIFO, a device, a folder, a link to one of them) fails at
  // once, unread. A link that `links` refuses fails with the kind NotTrusted,
  // nothing read or written through it.
  // POSIX: the link is judged without a window between the look and the
  // use: opened itself (its owner and its target read from that one
  // handle), then its target opened, and the owner's rights judged on what
  // was opened; only the last part of the name is judged. Windows: any link
  // is followed (the seam has no owners to judge). Other programs may read,
  // write, rename and delete the file while it is open, and an open refused
  // because another program holds the file without sharing (a scanner, a
  // backup tool) is tried again for a few seconds before it fails.
  static Status open(const std::string& name, Access access, File& out, Links links = Links::Any);

  // Creates a new file for writing with the given permission bits, exactly
  // (the process's umask does not narrow them; a file system that keeps no
  // bits, such as FAT, has what it has). Fails when anything stands
  // under the name already, a symbolic link included, which is never followed.
  // Windows has no permission bits: the file takes the folder's inherited
  // access rights and is always writable, so that it can be renamed and
  // removed; renameOver() gives it the read-only attribute of the file it
  // replaces once it stands in that file's place.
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

  // Opens the lock file `name` of the file `guarded` for reading and
  // writing, as the lock needs. Where nothing stands under the name it is
  // made; two programs that make it at once both end up with the one file.
  // A symbolic link under the name is never followed, and anything but a
  // regular file fails unopened.
  // POSIX: the lock file is for the accounts that may write `guarded`
  // alone, since whoever may open it may hold the lock (a read lock too)
  // and keep every desk waiting. `guarded`'s owner, group and bits are
  // read from `guarded` opened as File::open() with OwnerMayReadAndWrite
  // opens it, so that a link planted under its name lends them no other
  // file's (NotTrusted, no lock file made). It is made only by such an
  // account, with `guarded`'s group where this account may give it (and,
  // made by root, its owner where that owner may write it), and for each of
  // owner, group and others with read and write where `guarded` has its
  // write bit and nothing where it has not (`guardedBitsWhenMissing` stand
  // for the bits of a `guarded` not made yet, which will be this
  // account's). A lock file found is used only when its owner may write
  // `guarded` and its bits let no account read or write it that may not
  // write `guarded`; otherwise the kind is NotTrusted. An account that may
  // not write `guarded` makes none (AccessDenied).
  // Windows: a plain file; bits and owners are not looked at.
  static Status openLockFile(const std::string& name, const std::string& guarded, unsigned guardedBitsWhenMissing,
                             File& out);

  // Waits for the exclusive lock on the lock byte (offset 0, one byte long)
  // of this file, opened by openLockFile(). Every program of every build on
  // every computer that reaches the file takes this same lock; it is the
  // system's, so it goes when the File is closed, when the process dies, and
  // on a file server when its client goes.
  // POSIX: an open-file-description lock (F_OFD_SETLKW), which only this
  // File's own close lets go, and which meets a classic fcntl lock on the
  // byte and a Windows client's lock of it on a file server. Windows:
  // LockFileEx, exclusive. Once the wait has lasted a second,
  // `notice.begun` runs; once the lock is taken after that, `notice.ended`.
  // POSIX: while the lock is held, a stop (SIGTSTP) waits until it is let
  // go, so that no stopped job keeps every other desk waiting.
  Status lockExclusive(const WaitNotice& notice);
  // The same lock, taken only where nobody holds it: fails at once with the
  // kind LockHeld while another program (or another File) holds it.
  Status tryLockExclusive();

  // `lock`, a lock file locked by lockExclusive(), now belongs to this File:
  // it is let go by close(), after this File's own handle.
  void keepLockUntilClose(File&& lock);

  // Lets go of whatever of this open file would keep renameOver() from
  // replacing it, and keeps the lock it holds; after it, only close() may
  // be called. POSIX: nothing to let go (a rename replaces an open file).
  // Windows: the handle is closed now.
  Status releaseForReplace();

  // Gives this file, made to take `original`'s place, `original`'s group
  // and permission bits, and its owner too when this process is root, so
  // that the accounts that could reach the old file reach the new one; any
  // other account stays the new file's owner, as only root may give a file
  // away. Fails with the kind NotKept where this account may not give them
  // (a group it is no member of); a file system that keeps no owners or
  // bits (FAT) gives both files the same ones, which passes.
  // POSIX: fchown and fchmod on the handle, then the result read back.
  // Windows: nothing to do here (renameOver() carries the read-only
  // attribute over).
  Status takeAccessOf(File& original);

  Status identity(FileIdentity& out);
  // POSIX: the file's permission bits. Windows: 0600, or 0400 for a
  // read-only file, so that createNew() with them makes a file like it.
  Status permissionBits(unsigned& bits);

  // Whether an account other than this one could change the open file by
  // itself, as its owner and permission bits tell: POSIX, from the
  // descriptor (so that the file judged is the file read). Windows: never,
  // since rights there lie in access lists, which are not looked at.
  struct OtherWriters {
    bool ownedByAnotherAccount = false;  // its owner is neither this process's effective user nor root
    bool groupOrOthersMayWrite = false;  // its group or others write bit is set
  };
  Status otherWriters(OtherWriters& out);

  // Opens the regular file under the name (a symbolic link followed)
  // without the right to read or write it, only to look at it through
  // identity() and mayBeWrittenOnlyByWritersOf(): for a file that this
  // account may not read, such as another account's. Anything but a regular
  // file fails, as for open(). POSIX: O_PATH. Windows: no access rights.
  static Status openToLookAt(const std::string& name, File& out);

  // Whether every account that may write this file may write `dataFile`
  // too: its owner may, and its bits let in no account that may not. A
  // file beside the data file that passes says nothing its writers could
  // not have written into the register directly; any other may have been
  // planted by an account that may write the folder but not the register.
  // POSIX: judged from both files' owners, groups and permission bits
  // (account_access_posix.h). Windows: always true, since an account's
  // rights there lie in access lists, which are not looked at.
  Status mayBeWrittenOnlyByWritersOf(File& dataFile, bool& answer);

  Status close();

 private:
  static constexpr std::intptr_t kNotOpen = -1;
  File(std::intptr_t descriptor, std::string name) : descriptor_(descriptor), name_(std::move(name)) {}

  // Each platform's one system call under the shared loops and lock wait
  // of file_system.cpp.
  // One read at `offset`; `got` is 0 only at the end of the file.
  Status readOnce(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got);
  // One write at `offset` that puts at least one byte, or a failure.
  Status writeOnce(std::uint64_t offset, const void* buffer, std::size_t count, std::size_t& put);
  // One try at the lock byte without waiting: success, the kind LockHeld,
  // or the failure.
  Status tryLockByte();
  // Waits in the system until the lock byte is this File's.
  Status waitForLockByte();
  // Closes the open descriptor; Windows lets go of a lock it holds first.
  Status closeDescriptor();
  // Waits between two tries at the lock byte.
  static void pauseMilliseconds(unsigned milliseconds);
  // The descriptor on POSIX; the HANDLE on Windows.
  std::intptr_t descriptor_ = kNotOpen;
  // Whether this File holds the lock on its own lock byte, and the lock file
  // handed over by keepLockUntilClose(), closed after this File's handle.
  bool locked_ = false;
  std::unique_ptr<File> heldLock_;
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
// The same for the folder that holds the name (the working folder for a
// name without a folder part).
Status folderOfNameIsWritable(const std::string& name, bool& writable);

// Where a file that replaces the one under `name` must be renamed to, so
// that a symbolic link under the name stays and leads to the new file:
// `name` itself where no link stands there, else the absolute path of the
// file that the links lead to. The caller checks that this path holds the
// file it opened (identityOfNameItself). POSIX: realpath(). Windows: `name`
// itself, as the file seam there replaces what stands under the name.
Status nameLedTo(const std::string& name, std::string& out);

// The identity of what stands under the name itself, a symbolic link not
// followed: only the very file under the name has the identity() of an
// open File, so that a program can tell that a name still holds the file
// it wrote there.
Status identityOfNameItself(const std::string& name, FileIdentity& out);

// The permission bits of the file that the name refers to now, following
// links; on Windows as File::permissionBits() gives them.
Status permissionBitsOfName(const std::string& name, unsigned& bits);

// Removes whatever stands under the name, without following a symbolic link.
// A name that is already free is success. Windows: a file with the read-only
// attribute is removed too, as POSIX removes a file without write bits.
Status removeName(const std::string& name);

// Puts `from` in the place of `to` in one step: at no moment is there no file
// under `to`, and on failure `to` is untouched.
// POSIX: rename(), which succeeds while other programs hold `to` open; they
// go on reading the old file. Windows: a rename with POSIX semantics where the
// system has them (Windows 10 from 1709, NTFS), with the same effect; where
// it has not, MoveFileExW with write-through, which fails while any program
// holds `to` open, so it is retried for a few seconds before it fails. A `to`
// with the read-only attribute is replaced too, and the new file takes the
// attribute. Once renamed, the file is flushed, and its folder where the
// system lets a program flush a folder.
Status renameOver(const std::string& from, const std::string& to);

// Renames `from` to `to`, but only where that name is free: it never
// replaces anything. When anything stands under `to`, fails with the kind
// AlreadyExists and changes nothing; at no moment is the file under neither
// name, and afterwards `from` is free. Works where a file system has no hard
// links (FAT, exFAT).
// POSIX: renameat2 with RENAME_NOREPLACE; where the file system refuses that
// flag, a look at `to` and then a plain rename, which replaces nothing only
// while no program changes `to` in between: the caller holds the lock that
// every program takes before making or replacing the file under `to`.
// Windows: MoveFileExW without MOVEFILE_REPLACE_EXISTING, then the file and
// its folder flushed as renameOver() does.
Status placeWithoutReplacing(const std::string& from, const std::string& to);

// Makes the names created, removed or renamed in the working folder durable.
// Windows: nothing to do here, since renameOver() and placeWithoutReplacing()
// flush the renamed file and its folder themselves.
Status syncWorkingFolder();
// The same for the folder that holds the name.
Status syncFolderOf(const std::string& name);

// The same for the folder `folder` (a backup's folder, say).
Status syncFolder(const std::string& folder);

// The names that stand in `folder`, in no order, without "." and "..".
Status listFolder(const std::string& folder, std::vector<std::string>& names);

}  // namespace desk
