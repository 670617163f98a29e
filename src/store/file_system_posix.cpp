// POSIX implementation of the file seam: one descriptor per File, every call
// checked, interrupted calls retried, each failure carried up with its file.
#include "store/file_system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "process/process.h"
#include "process/retry_posix.h"
#include "store/account_access_posix.h"

namespace desk {
namespace {

// How long a wait for the lock goes on in silence, and the longest pause
// between two tries meanwhile; after that the wait is the system's own.
constexpr long kQuietWaitNanoseconds = 1'000'000'000;
constexpr long kLongestPauseNanoseconds = 50'000'000;

// Clears O_NONBLOCK, which kept open() from waiting for a FIFO's other end
// or for a device, once the file is known to be a regular one.
Status checkRegularAndBlocking(int descriptor, const std::string& name) {
  struct stat info;
  if (::fstat(descriptor, &info) != 0) return Status::failure("stat", name, errno);
  if (S_ISDIR(info.st_mode)) return Status::failure("open", name, EISDIR);
  if (!S_ISREG(info.st_mode)) {
    return Status::failure(Status::Kind::NotARegularFile, "open", name, "not a regular file", 0);
  }
  int modes = ::fcntl(descriptor, F_GETFL);
  if (modes < 0 || ::fcntl(descriptor, F_SETFL, modes & ~O_NONBLOCK) != 0) {
    return Status::failure("fcntl", name, errno);
  }
  return Status::success();
}

// The lock byte, as every program of every build locks it.
struct flock lockByte() {
  struct flock range{};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 1;
  range.l_pid = 0;  // must be 0 for an open-file-description lock
  return range;
}

// One try at the lock without waiting: success, LockHeld, or the failure.
Status tryLockByte(int descriptor, const std::string& name) {
  struct flock range = lockByte();
  if (retryOnInterrupt([&] { return ::fcntl(descriptor, F_OFD_SETLK, &range); }) == 0) return Status::success();
  if (errno == EAGAIN || errno == EACCES) {
    return Status::failure(Status::Kind::LockHeld, "lock", name, "held by another program", errno);
  }
  return Status::failure("lock", name, errno);
}

// A file system that keeps no permission bits (FAT, exFAT through FUSE)
// refuses to set them. The file then has what the umask left of the bits
// asked for, never more.
bool keepsNoPermissionBits(int error) { return error == ENOSYS || error == EOPNOTSUPP || error == EPERM; }

void pause(long nanoseconds) {
  struct timespec pause = {0, nanoseconds};
  // An interrupted pause only makes the next try come sooner.
  (void)::nanosleep(&pause, nullptr);
}

}  // namespace

Status Status::failure(const std::string& operation, const std::string& fileName, int errorNumber) {
  Kind kind = Kind::Other;
  switch (errorNumber) {
    case ENOENT: kind = Kind::NotFound; break;
    case EEXIST: kind = Kind::AlreadyExists; break;
    case EACCES:
    case EPERM: kind = Kind::AccessDenied; break;
    case EISDIR: kind = Kind::IsAFolder; break;
    case ENOTDIR: kind = Kind::NotAFolder; break;
    case ENAMETOOLONG: kind = Kind::NameTooLong; break;
    case ELOOP: kind = Kind::TooManyLinks; break;
    case EIO: kind = Kind::DiskError; break;
    default: break;
  }
  return failure(kind, operation, fileName, errorNumber ? std::strerror(errorNumber) : "", errorNumber);
}

Status File::open(const std::string& name, Access access, File& out) {
  // O_NONBLOCK keeps open() from waiting for a FIFO's other end or for a
  // device; once the file is known to be a regular one it is switched off.
  int flags = (access == Access::ReadOnly ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_CLOEXEC;
  const int descriptor = retryOnInterrupt([&] { return ::open(name.c_str(), flags); });
  if (descriptor < 0) return Status::failure("open", name, errno);
  File opened(descriptor, name);
  Status status = checkRegularAndBlocking(descriptor, name);
  if (!status.ok()) return status;
  out = std::move(opened);
  return Status::success();
}

Status File::openLockFile(const std::string& name, unsigned permissionBits, File& out) {
  // O_NOFOLLOW: a symbolic link under the name fails (ELOOP), unfollowed.
  const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  for (;;) {
    int descriptor = retryOnInterrupt([&] { return ::open(name.c_str(), flags); });
    bool created = false;
    const char* operation = "open";
    if (descriptor < 0 && errno == ENOENT) {
      operation = "create";
      descriptor = retryOnInterrupt(
          [&] { return ::open(name.c_str(), flags | O_CREAT | O_EXCL, static_cast<mode_t>(permissionBits)); });
      // Made by another program in between: open that one.
      if (descriptor < 0 && errno == EEXIST) continue;
      created = descriptor >= 0;
    }
    if (descriptor < 0) return Status::failure(operation, name, errno);
    File opened(descriptor, name);
    // The umask may have narrowed the bits asked for. The file stays where
    // this fails: it holds nothing, and another program may use it already.
    if (created && ::fchmod(descriptor, static_cast<mode_t>(permissionBits)) != 0 && !keepsNoPermissionBits(errno)) {
      return Status::failure("chmod", name, errno);
    }
    Status status = checkRegularAndBlocking(descriptor, name);
    if (!status.ok()) return status;
    out = std::move(opened);
    return Status::success();
  }
}

Status File::createNew(const std::string& name, unsigned permissionBits, File& out) {
  // O_EXCL with O_CREAT refuses any existing name and never follows a link.
  const int descriptor = retryOnInterrupt([&] {
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(permissionBits));
  });
  if (descriptor < 0) return Status::failure("create", name, errno);
  File created(descriptor, name);
  // The umask may have narrowed the bits asked for; set them exactly.
  if (::fchmod(descriptor, static_cast<mode_t>(permissionBits)) != 0 && !keepsNoPermissionBits(errno)) {
    Status status = Status::failure("chmod", name, errno);
    created.close();
    ::unlink(name.c_str());
    return status;
  }
  out = std::move(created);
  return Status::success();
}

File::File(File&& other) noexcept
    : descriptor_(other.descriptor_),
      locked_(other.locked_),
      heldLock_(std::move(other.heldLock_)),
      name_(std::move(other.name_)) {
  other.descriptor_ = -1;
  other.locked_ = false;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)close();
    descriptor_ = other.descriptor_;
    locked_ = other.locked_;
    heldLock_ = std::move(other.heldLock_);
    name_ = std::move(other.name_);
    other.descriptor_ = -1;
    other.locked_ = false;
  }
  return *this;
}

File::~File() { (void)close(); }

Status File::readAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& bytesRead) {
  bytesRead = 0;
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (bytesRead < count) {
    const ssize_t got = retryOnInterrupt([&] {
      return ::pread(descriptor_, bytes + bytesRead, count - bytesRead, static_cast<off_t>(offset + bytesRead));
    });
    if (got < 0) return Status::failure("read", name_, errno);
    if (got == 0) break;  // end of file
    bytesRead += static_cast<std::size_t>(got);
  }
  return Status::success();
}

Status File::writeAt(std::uint64_t offset, const void* buffer, std::size_t count) {
  std::size_t written = 0;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  while (written < count) {
    const ssize_t put = retryOnInterrupt([&] {
      return ::pwrite(descriptor_, bytes + written, count - written, static_cast<off_t>(offset + written));
    });
    if (put < 0) return Status::failure("write", name_, errno);
    if (put == 0) return Status::failure("write", name_, EIO);
    written += static_cast<std::size_t>(put);
  }
  return Status::success();
}

Status File::size(std::uint64_t& bytes) {
  struct stat info;
  if (::fstat(descriptor_, &info) != 0) return Status::failure("stat", name_, errno);
  bytes = static_cast<std::uint64_t>(info.st_size);
  return Status::success();
}

Status File::truncate(std::uint64_t bytes) {
  if (retryOnInterrupt([&] { return ::ftruncate(descriptor_, static_cast<off_t>(bytes)); }) != 0) {
    return Status::failure("truncate", name_, errno);
  }
  return Status::success();
}

Status File::sync() {
  if (retryOnInterrupt([&] { return ::fsync(descriptor_); }) != 0) return Status::failure("sync", name_, errno);
  return Status::success();
}

Status File::tryLockExclusive() {
  if (locked_) return Status::success();
  Status status = tryLockByte(descriptor_, name_);
  if (status.ok()) {
    locked_ = true;
    holdStops();
  }
  return status;
}

Status File::lockExclusive() { return lockExclusive(LockWaitNotice{}); }

Status File::lockExclusive(const LockWaitNotice& notice) {
  // Tried at growing pauses for a second, then waited for in the system.
  long waited = 0;
  long nextPause = 1'000'000;
  for (;;) {
    Status status = tryLockExclusive();
    if (status.kind() != Status::Kind::LockHeld) return status;
    if (waited >= kQuietWaitNanoseconds) break;
    pause(nextPause);
    waited += nextPause;
    nextPause = nextPause * 2 < kLongestPauseNanoseconds ? nextPause * 2 : kLongestPauseNanoseconds;
  }
  if (notice.begun) notice.begun();
  // A signal that interrupts the wait (a stop and a continue) just means
  // waiting again.
  struct flock range = lockByte();
  if (retryOnInterrupt([&] { return ::fcntl(descriptor_, F_OFD_SETLKW, &range); }) != 0) {
    return Status::failure("lock", name_, errno);
  }
  locked_ = true;
  holdStops();
  if (notice.ended) notice.ended();
  return Status::success();
}

void File::keepLockUntilClose(File&& lock) { heldLock_ = std::make_unique<File>(std::move(lock)); }

Status File::releaseForReplace() { return Status::success(); }

Status File::identity(FileIdentity& out) {
  struct stat info;
  if (::fstat(descriptor_, &info) != 0) return Status::failure("stat", name_, errno);
  out = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  return Status::success();
}

Status File::permissionBits(unsigned& bits) {
  struct stat info;
  if (::fstat(descriptor_, &info) != 0) return Status::failure("stat", name_, errno);
  bits = static_cast<unsigned>(info.st_mode) & 07777u;
  return Status::success();
}

Status File::openToLookAt(const std::string& name, File& out) {
  // O_PATH needs no right to read the file, and never waits on a FIFO.
  const int descriptor = retryOnInterrupt([&] { return ::open(name.c_str(), O_PATH | O_CLOEXEC); });
  if (descriptor < 0) return Status::failure("open", name, errno);
  File opened(descriptor, name);
  struct stat info;
  if (::fstat(descriptor, &info) != 0) return Status::failure("stat", name, errno);
  if (S_ISDIR(info.st_mode)) return Status::failure("open", name, EISDIR);
  if (!S_ISREG(info.st_mode)) {
    return Status::failure(Status::Kind::NotARegularFile, "open", name, "not a regular file", 0);
  }
  out = std::move(opened);
  return Status::success();
}

Status File::mayBeWrittenOnlyByWritersOf(File& dataFile, bool& answer) {
  struct stat info;
  struct stat dataInfo;
  if (::fstat(descriptor_, &info) != 0) return Status::failure("stat", name_, errno);
  if (::fstat(dataFile.descriptor_, &dataInfo) != 0) return Status::failure("stat", dataFile.name_, errno);
  // The data file's owner may give itself the write bit at any time, so it
  // counts as a writer of a data file it may only read now.
  dataInfo.st_mode |= S_IWUSR;
  answer = writableOnlyByWritersOf(info, dataInfo);
  return Status::success();
}

Status File::close() {
  Status status = Status::success();
  if (descriptor_ >= 0) {
    int descriptor = descriptor_;
    descriptor_ = -1;
    // close is not retried on EINTR: on Linux the descriptor is gone either
    // way, and with it an open-file-description lock that only it held.
    if (::close(descriptor) != 0) status = Status::failure("close", name_, errno);
  }
  if (locked_) {
    locked_ = false;
    letStopsThrough();
  }
  // The lock goes only after this File's own descriptor.
  if (heldLock_) {
    Status released = heldLock_->close();
    heldLock_.reset();
    if (status.ok()) status = released;
  }
  return status;
}

bool nameExists(const std::string& name) {
  struct stat info;
  if (::lstat(name.c_str(), &info) == 0) return true;
  // Only a name that is certainly free counts as free; a folder that cannot
  // be searched, say, is treated as holding something we must not replace.
  return errno != ENOENT;
}

Status lookAtName(const std::string& name, NameInfo& out) {
  out = NameInfo{};
  struct stat info;
  if (::lstat(name.c_str(), &info) != 0) {
    if (errno == ENOENT) return Status::success();
    return Status::failure("stat", name, errno);
  }
  out.kind = S_ISREG(info.st_mode)   ? NameInfo::Kind::File
             : S_ISDIR(info.st_mode) ? NameInfo::Kind::Folder
                                     : NameInfo::Kind::Other;
  out.ownedByThisAccount = info.st_uid == ::geteuid();
  return Status::success();
}

Status workingFolderIsWritable(bool& writable) {
  writable = ::faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) == 0;
  if (writable || errno == EACCES || errno == EROFS || errno == EPERM) return Status::success();
  return Status::failure("access", ".", errno);
}

Status identityOfName(const std::string& name, FileIdentity& out) {
  struct stat info;
  if (::stat(name.c_str(), &info) != 0) return Status::failure("stat", name, errno);
  out = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  return Status::success();
}

Status identityOfNameItself(const std::string& name, FileIdentity& out) {
  struct stat info;
  if (::lstat(name.c_str(), &info) != 0) return Status::failure("stat", name, errno);
  out = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  return Status::success();
}

Status permissionBitsOfName(const std::string& name, unsigned& bits) {
  struct stat info;
  if (::stat(name.c_str(), &info) != 0) return Status::failure("stat", name, errno);
  bits = static_cast<unsigned>(info.st_mode) & 07777u;
  return Status::success();
}

Status removeName(const std::string& name) {
  // unlink removes a symbolic link itself, never its target.
  if (::unlink(name.c_str()) != 0 && errno != ENOENT) return Status::failure("remove", name, errno);
  return Status::success();
}

Status renameOver(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return Status::failure("rename " + from + " to", to, errno);
  return Status::success();
}

Status placeWithoutReplacing(const std::string& from, const std::string& to) {
  const std::string operation = "rename " + from + " to";
  // RENAME_NOREPLACE fails with EEXIST on any name in use, a dangling link
  // included.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Status::success();
  // EINVAL: the file system has no such rename (a FUSE file system, say);
  // the caller's lock keeps `to` from being taken between look and rename.
  if (errno != EINVAL) return Status::failure(operation, to, errno);
  if (nameExists(to)) return Status::failure(operation, to, EEXIST);
  if (::rename(from.c_str(), to.c_str()) != 0) return Status::failure(operation, to, errno);
  return Status::success();
}

Status syncWorkingFolder() {
  const int descriptor = retryOnInterrupt([] { return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (descriptor < 0) return Status::failure("open", ".", errno);
  const int result = retryOnInterrupt([&] { return ::fsync(descriptor); });
  int syncError = result != 0 ? errno : 0;
  int closeError = ::close(descriptor) != 0 ? errno : 0;
  if (syncError != 0) return Status::failure("sync", ".", syncError);
  if (closeError != 0) return Status::failure("close", ".", closeError);
  return Status::success();
}

}  // namespace desk
