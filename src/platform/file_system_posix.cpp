// POSIX implementation of the file seam's system calls (file_system.cpp
// holds what is the same on every platform): one descriptor per File, every
// call checked, interrupted calls retried, each failure carried up with its
// file.
#include "platform/file_system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/retry_posix.h"
#include "platform/account_access_posix.h"

namespace desk {
namespace {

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

// A file system that keeps no permission bits (FAT, exFAT through FUSE)
// refuses to set them. The file then has what the umask left of the bits
// asked for, never more.
bool keepsNoPermissionBits(int error) { return error == ENOSYS || error == EOPNOTSUPP || error == EPERM; }

// One descriptor of this file's own, closed when it goes; -1 when none.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor() {
    // Opened only to look or to open beside it: closing it loses nothing.
    if (descriptor_ >= 0) (void)::close(descriptor_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return descriptor_; }
  // Hands the descriptor over; this one then closes nothing.
  int release() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
  }

 private:
  int descriptor_;
};

// The folder that holds `name`: the working folder for a name without a
// folder part.
std::string folderPartOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

// How many times a name that turns from a link into a file and back between
// two looks is looked at again before the open gives up.
constexpr int kLinkLooks = 3;

// Opens `name` with `flags` into `descriptor`, following a symbolic link in
// its last part only when the link's owner may itself read (and, with
// `ownerMustWrite`, write) the file that was opened through it. The name's
// folder is opened once, and the link, its target and the file are all
// reached from that one descriptor; the link is opened itself (O_PATH),
// so that its owner and its target come from the same link, and the
// judgement is made on the file actually opened, not on a name that could
// change in between.
Status openJudgingLink(const std::string& name, int flags, bool ownerMustWrite, int& descriptor) {
  const std::size_t slash = name.rfind('/');
  const std::string folderName = folderPartOf(name);
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  if (last.empty()) return Status::failure("open", name, EISDIR);
  Descriptor folder(retryOnInterrupt([&] { return ::open(folderName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
  if (folder.get() < 0) return Status::failure("open", name, errno);

  for (int look = 0; look < kLinkLooks; ++look) {
    descriptor = retryOnInterrupt([&] { return ::openat(folder.get(), last.c_str(), flags | O_NOFOLLOW); });
    if (descriptor >= 0) return Status::success();
    // ELOOP with O_NOFOLLOW: a symbolic link stands under the name.
    if (errno != ELOOP) return Status::failure("open", name, errno);

    Descriptor link(retryOnInterrupt([&] {
      return ::openat(folder.get(), last.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }));
    if (link.get() < 0) return Status::failure("open", name, errno);
    struct stat linkInfo;
    if (::fstat(link.get(), &linkInfo) != 0) return Status::failure("stat", name, errno);
    if (!S_ISLNK(linkInfo.st_mode)) continue;  // replaced by a file meanwhile: looked at again
    // The target as the link holds it: never longer than the link's size,
    // which some file systems give as 0.
    const std::size_t room = std::max<std::size_t>(static_cast<std::size_t>(linkInfo.st_size), PATH_MAX);
    std::vector<char> target(room + 2);
    const ssize_t length = ::readlinkat(link.get(), "", target.data(), target.size());
    if (length < 0) return Status::failure("read the link", name, errno);
    if (static_cast<std::size_t>(length) >= target.size() - 1 || length == 0) {
      return Status::failure(Status::Kind::Other, "read the link", name, "the link changed while it was read", 0);
    }
    target[static_cast<std::size_t>(length)] = '\0';

    // Relative targets lead from the link's own folder. Links further on
    // are followed: what counts is the file that is reached.
    Descriptor opened(retryOnInterrupt([&] { return ::openat(folder.get(), target.data(), flags); }));
    if (opened.get() < 0) return Status::failure("open", name, errno);
    struct stat info;
    if (::fstat(opened.get(), &info) != 0) return Status::failure("stat", name, errno);
    const bool mayReach =
        accountMayRead(linkInfo.st_uid, info) && (!ownerMustWrite || accountMayWrite(linkInfo.st_uid, info));
    if (!mayReach) {
      return Status::failure(Status::Kind::NotTrusted, "open", name,
                             ownerMustWrite ? "a symbolic link whose owner may not read and write what it leads to"
                                            : "a symbolic link whose owner may not read what it leads to",
                             0);
    }
    descriptor = opened.release();
    return Status::success();
  }
  return Status::failure(Status::Kind::Other, "open", name, "it kept changing between a link and a file", 0);
}

// Gives a lock file just made the data file's group, so that its group
// bits mean the same accounts as the data file's, then for each of owner,
// group and others read and write where the data file may be written and
// nothing where not. Root gives it the data file's owner too where that
// owner may write the data file (else root's own), so that root's change
// leaves no lock file that the operator's desk cannot open; any other
// account's stays that account's, which may write the data file.
Status fitLockFileTo(int descriptor, const std::string& name, const struct stat& data) {
  // Refused where this account is no member of the group, or where the
  // file system keeps no owners: the bits below allow for either.
  uid_t owner = static_cast<uid_t>(-1);
  if (::geteuid() == 0) owner = (data.st_mode & S_IWUSR) != 0 ? data.st_uid : 0;
  if (::fchown(descriptor, owner, data.st_gid) != 0 && !keepsNoPermissionBits(errno)) {
    return Status::failure("chown", name, errno);
  }
  struct stat lock;
  if (::fstat(descriptor, &lock) != 0) return Status::failure("stat", name, errno);
  mode_t bits = 0;
  // Its owner is this account, which may write the data file, unless it is
  // the data file's owner, whose own bit then counts.
  if (lock.st_uid != data.st_uid || (data.st_mode & S_IWUSR) != 0) bits |= S_IRUSR | S_IWUSR;
  if (lock.st_gid == data.st_gid && (data.st_mode & S_IWGRP) != 0) bits |= S_IRGRP | S_IWGRP;
  if ((data.st_mode & S_IWOTH) != 0) bits |= S_IROTH | S_IWOTH;
  if (::fchmod(descriptor, bits) != 0 && !keepsNoPermissionBits(errno)) return Status::failure("chmod", name, errno);
  return Status::success();
}

bool isOwnedByThisAccount(int descriptor) {
  struct stat file;
  return ::fstat(descriptor, &file) == 0 && file.st_uid == ::geteuid();
}

// Whether the file has no name but the one it was opened by: a hard link
// that another account planted would carry a change of owner or bits to
// the file under its other name.
bool hasOneName(int descriptor) {
  struct stat file;
  return ::fstat(descriptor, &file) == 0 && file.st_nlink == 1;
}

// Whether the lock file lets only the accounts that may write the data file
// open it. A read lock keeps the desks waiting as a write lock does, so an
// account that may read the lock file counts as one that may write it.
// Before there is a data file (`data` null) only its owner is judged: it
// must be this account or root, which set-up will make the data file for;
// its bits are judged against the data file at every change after that (a
// file system that keeps no bits gives both the same ones).
Status judgeLockFile(int descriptor, const std::string& name, const struct stat* data, const std::string& guarded) {
  struct stat lock;
  if (::fstat(descriptor, &lock) != 0) return Status::failure("stat", name, errno);
  struct stat opensTo = lock;
  opensTo.st_mode |= (lock.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 1;
  const bool fit = data ? writableOnlyByWritersOf(opensTo, *data) : lock.st_uid == ::geteuid() || lock.st_uid == 0;
  if (fit) return Status::success();
  return Status::failure(Status::Kind::NotTrusted, "open", name,
                         "it is open to an account that may not write " + guarded, 0);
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

Status File::open(const std::string& name, Access access, File& out, Links links) {
  // O_NONBLOCK keeps open() from waiting for a FIFO's other end or for a
  // device; once the file is known to be a regular one it is switched off.
  int flags = (access == Access::ReadOnly ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_CLOEXEC;
  int descriptor = -1;
  if (links == Links::Any) {
    descriptor = retryOnInterrupt([&] { return ::open(name.c_str(), flags); });
    if (descriptor < 0) return Status::failure("open", name, errno);
  } else {
    Status status = openJudgingLink(name, flags, links == Links::OwnerMayReadAndWrite, descriptor);
    if (!status.ok()) return status;
  }
  File opened(descriptor, name);
  Status status = checkRegularAndBlocking(descriptor, name);
  if (!status.ok()) return status;
  out = std::move(opened);
  return Status::success();
}

Status File::openLockFile(const std::string& name, const std::string& guarded, unsigned guardedBitsWhenMissing,
                          File& out) {
  // The data file's owner, group and bits come from the file opened, its
  // link judged as every open of it is, so that a link planted under its
  // name lends the lock file no other file's bits.
  struct stat data;
  bool guardedExists = true;
  File guardedFile;
  Status opened = File::open(guarded, Access::ReadOnly, guardedFile, Links::OwnerMayReadAndWrite);
  if (opened.ok() && ::fstat(static_cast<int>(guardedFile.descriptor_), &data) != 0) {
    opened = Status::failure("stat", guarded, errno);
  }
  if (opened.ok()) opened = guardedFile.close();
  if (!opened.ok()) {
    if (opened.kind() != Status::Kind::NotFound) return opened;
    // Not made yet: made for the file this account is about to make.
    guardedExists = false;
    data = {};
    data.st_uid = ::geteuid();
    data.st_gid = ::getegid();
    data.st_mode = S_IFREG | static_cast<mode_t>(guardedBitsWhenMissing & 0777u);
  }
  // O_NOFOLLOW: a symbolic link under the name fails (ELOOP), unfollowed.
  const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  for (;;) {
    int descriptor = retryOnInterrupt([&] { return ::open(name.c_str(), flags); });
    bool created = false;
    const char* operation = "open";
    if (descriptor < 0 && errno == ENOENT) {
      // One made by an account that may not write the data file would be
      // that account's, and refused by every desk.
      if (!accountMayWrite(::geteuid(), data)) {
        return Status::failure(Status::Kind::AccessDenied, "create", name,
                               "this account may not write " + guarded + ", whose lock it is", 0);
      }
      operation = "create";
      // For this account alone until its group and bits are set.
      descriptor = retryOnInterrupt([&] { return ::open(name.c_str(), flags | O_CREAT | O_EXCL, 0600); });
      // Made by another program in between: open that one.
      if (descriptor < 0 && errno == EEXIST) continue;
      created = descriptor >= 0;
    }
    if (descriptor < 0) return Status::failure(operation, name, errno);
    File opened(descriptor, name);
    Status status = checkRegularAndBlocking(descriptor, name);
    // The file stays where setting it up fails: it holds nothing, and
    // another program may use it already; if it is unfit, every desk
    // refuses it alike.
    if (status.ok() && created) status = fitLockFileTo(descriptor, name, data);
    if (status.ok()) status = judgeLockFile(descriptor, name, guardedExists ? &data : nullptr, guarded);
    // One of this account's own that opens to more accounts than it should
    // (an older version made it with the data file's read bits) is given
    // the group and bits a new one gets, as only its owner may, and judged
    // again; another account's is not this desk's to change, but for
    // root's, which fits any to the data file as it stands now (its owner
    // changes where a desk that keeps no owners, such as a Windows desk on
    // the share, replaced it). Only a file of one name is changed.
    if (!status.ok() && status.kind() == Status::Kind::NotTrusted && !created && guardedExists &&
        (isOwnedByThisAccount(descriptor) || ::geteuid() == 0) && accountMayWrite(::geteuid(), data) &&
        hasOneName(descriptor)) {
      status = fitLockFileTo(descriptor, name, data);
      if (status.ok()) status = judgeLockFile(descriptor, name, &data, guarded);
    }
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

Status File::readOnce(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) {
  const ssize_t result =
      retryOnInterrupt([&] { return ::pread(descriptor_, buffer, count, static_cast<off_t>(offset)); });
  if (result < 0) return Status::failure("read", name_, errno);
  got = static_cast<std::size_t>(result);
  return Status::success();
}

Status File::writeOnce(std::uint64_t offset, const void* buffer, std::size_t count, std::size_t& put) {
  const ssize_t result =
      retryOnInterrupt([&] { return ::pwrite(descriptor_, buffer, count, static_cast<off_t>(offset)); });
  if (result < 0) return Status::failure("write", name_, errno);
  if (result == 0) return Status::failure("write", name_, EIO);
  put = static_cast<std::size_t>(result);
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

Status File::tryLockByte() {
  struct flock range = lockByte();
  if (retryOnInterrupt([&] { return ::fcntl(descriptor_, F_OFD_SETLK, &range); }) == 0) return Status::success();
  if (errno == EAGAIN || errno == EACCES) {
    return Status::failure(Status::Kind::LockHeld, "lock", name_, "held by another program", errno);
  }
  return Status::failure("lock", name_, errno);
}

Status File::waitForLockByte() {
  // A signal that interrupts the wait (a stop and a continue) just means
  // waiting again.
  struct flock range = lockByte();
  if (retryOnInterrupt([&] { return ::fcntl(descriptor_, F_OFD_SETLKW, &range); }) != 0) {
    return Status::failure("lock", name_, errno);
  }
  return Status::success();
}

void File::pauseMilliseconds(unsigned milliseconds) {
  struct timespec pause = {static_cast<time_t>(milliseconds / 1000),
                           static_cast<long>(milliseconds % 1000) * 1'000'000};
  // An interrupted pause only makes the next try come sooner.
  (void)::nanosleep(&pause, nullptr);
}

Status File::releaseForReplace() { return Status::success(); }

Status File::takeAccessOf(File& original) {
  struct stat old;
  if (::fstat(static_cast<int>(original.descriptor_), &old) != 0) return Status::failure("stat", original.name_, errno);
  const int descriptor = static_cast<int>(descriptor_);
  struct stat made;
  if (::fstat(descriptor, &made) != 0) return Status::failure("stat", name_, errno);
  const bool asRoot = ::geteuid() == 0;
  // Refused to an account that is no member of the group, and by a file
  // system that keeps no owners: what the file has then is judged below.
  if ((made.st_gid != old.st_gid || (asRoot && made.st_uid != old.st_uid)) &&
      ::fchown(descriptor, asRoot ? old.st_uid : static_cast<uid_t>(-1), old.st_gid) != 0 &&
      !keepsNoPermissionBits(errno)) {
    return Status::failure("chown", name_, errno);
  }
  // After the owner, since a change of owner clears the set-user and
  // set-group bits.
  const mode_t bits = old.st_mode & 07777;
  if (::fchmod(descriptor, bits) != 0 && !keepsNoPermissionBits(errno)) return Status::failure("chmod", name_, errno);
  if (::fstat(descriptor, &made) != 0) return Status::failure("stat", name_, errno);
  if (made.st_gid != old.st_gid || (made.st_mode & 07777) != bits || (asRoot && made.st_uid != old.st_uid)) {
    return Status::failure(Status::Kind::NotKept, "chown", name_,
                           "it could not be given the group and permission bits of " + original.name_, 0);
  }
  return Status::success();
}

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

Status File::otherWriters(OtherWriters& out) {
  struct stat info;
  if (::fstat(descriptor_, &info) != 0) return Status::failure("stat", name_, errno);
  out.ownedByAnotherAccount = info.st_uid != ::geteuid() && info.st_uid != 0;
  out.groupOrOthersMayWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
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

Status File::closeDescriptor() {
  const int descriptor = static_cast<int>(descriptor_);
  descriptor_ = kNotOpen;
  // close is not retried on EINTR: on Linux the descriptor is gone either
  // way, and with it an open-file-description lock that only it held.
  if (::close(descriptor) != 0) return Status::failure("close", name_, errno);
  return Status::success();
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

Status workingFolderIsWritable(bool& writable) { return folderOfNameIsWritable(".", writable); }

Status folderOfNameIsWritable(const std::string& name, bool& writable) {
  const std::string folder = folderPartOf(name);
  writable = ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  if (writable || errno == EACCES || errno == EROFS || errno == EPERM) return Status::success();
  return Status::failure("access", folder, errno);
}

Status nameLedTo(const std::string& name, std::string& out) {
  struct stat info;
  if (::lstat(name.c_str(), &info) != 0) return Status::failure("stat", name, errno);
  if (!S_ISLNK(info.st_mode)) {
    out = name;
    return Status::success();
  }
  char* path = ::realpath(name.c_str(), nullptr);
  if (path == nullptr) return Status::failure("resolve the link", name, errno);
  out = path;
  std::free(path);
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

Status syncWorkingFolder() { return syncFolder("."); }

Status syncFolderOf(const std::string& name) { return syncFolder(folderPartOf(name)); }

Status syncFolder(const std::string& folder) {
  const int descriptor =
      retryOnInterrupt([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (descriptor < 0) return Status::failure("open", folder, errno);
  const int result = retryOnInterrupt([&] { return ::fsync(descriptor); });
  int syncError = result != 0 ? errno : 0;
  int closeError = ::close(descriptor) != 0 ? errno : 0;
  if (syncError != 0) return Status::failure("sync", folder, syncError);
  if (closeError != 0) return Status::failure("close", folder, closeError);
  return Status::success();
}

Status listFolder(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  DIR* stream = ::opendir(folder.c_str());
  if (stream == nullptr) return Status::failure("list", folder, errno);
  for (;;) {
    // readdir tells its end from a failure only by errno.
    errno = 0;
    const struct dirent* entry = ::readdir(stream);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int readError = errno;
  const int closeError = ::closedir(stream) != 0 ? errno : 0;
  if (readError != 0) return Status::failure("list", folder, readError);
  if (closeError != 0) return Status::failure("close", folder, closeError);
  return Status::success();
}

}  // namespace desk
