// The half of the file seam that is the same on every platform: Status's
// words, File's moves and close, the loops that read and write whole, and
// how a wait for the lock goes. Each platform file supplies the system
// calls beneath them (File's private part in file_system.h).
#include "platform/file_system.h"

#include <algorithm>

#include "platform/process.h"

namespace desk {
namespace {

// How long a wait for the lock goes on in silence, tried at pauses that
// grow from the first to the longest; after that the wait is the
// system's own, and the screen says that it waits.
constexpr unsigned kQuietWaitMilliseconds = 1000;
constexpr unsigned kFirstPauseMilliseconds = 1;
constexpr unsigned kLongestPauseMilliseconds = 50;

}  // namespace

Status Status::failure(Kind kind, const std::string& operation, const std::string& fileName,
                       const std::string& reason, int errorNumber) {
  Status status;
  status.message_ = operation + " " + fileName + ": " + (reason.empty() ? "failed" : reason);
  // A failure is never ok(), whatever kind a caller passed.
  status.kind_ = kind == Kind::None ? Kind::Other : kind;
  status.errorNumber_ = errorNumber;
  status.systemReason_ = reason;
  return status;
}

std::string Status::reasonInWords() const {
  switch (kind_) {
    case Kind::None:
      return {};
    case Kind::NotFound:
      return "there is no such file";
    case Kind::NotAFolder:
      return "a part of the path is not a folder";
    case Kind::IsAFolder:
      return "it is a folder, not a regular file";
    case Kind::NotARegularFile:
      return "it is not a regular file";
    case Kind::AccessDenied:
      return "permission denied";
    case Kind::NameTooLong:
      return "the name is too long";
    case Kind::TooManyLinks:
      return "too many symbolic links";
    case Kind::DiskError:
      return "the disk reported an error";
    case Kind::NotTrusted:
      return "it would let another account reach what it may not reach itself";
    case Kind::NotKept:
      return "the new file could not be given the group and permission bits of the file it replaces";
    case Kind::AlreadyExists:
    case Kind::LockHeld:
    case Kind::Other:
      break;
  }
  // The system's own words (strerror, FormatMessage), which say more than
  // a number would.
  return systemReason_.empty() ? "the operation failed" : systemReason_;
}

File::File(File&& other) noexcept
    : descriptor_(other.descriptor_),
      locked_(other.locked_),
      heldLock_(std::move(other.heldLock_)),
      name_(std::move(other.name_)) {
  other.descriptor_ = kNotOpen;
  other.locked_ = false;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)close();
    descriptor_ = other.descriptor_;
    locked_ = other.locked_;
    heldLock_ = std::move(other.heldLock_);
    name_ = std::move(other.name_);
    other.descriptor_ = kNotOpen;
    other.locked_ = false;
  }
  return *this;
}

File::~File() { (void)close(); }

Status File::readAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& bytesRead) {
  bytesRead = 0;
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (bytesRead < count) {
    std::size_t got = 0;
    Status status = readOnce(offset + bytesRead, bytes + bytesRead, count - bytesRead, got);
    if (!status.ok()) return status;
    if (got == 0) break;  // end of file
    bytesRead += got;
  }
  return Status::success();
}

Status File::writeAt(std::uint64_t offset, const void* buffer, std::size_t count) {
  std::size_t written = 0;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  while (written < count) {
    std::size_t put = 0;
    Status status = writeOnce(offset + written, bytes + written, count - written, put);
    if (!status.ok()) return status;
    written += put;
  }
  return Status::success();
}

Status File::tryLockExclusive() {
  if (locked_) return Status::success();
  Status status = tryLockByte();
  if (status.ok()) {
    locked_ = true;
    holdStops();
  }
  return status;
}

Status File::lockExclusive(const WaitNotice& notice) {
  // Tried at growing pauses for a second, then waited for in the system.
  unsigned waited = 0;
  unsigned nextPause = kFirstPauseMilliseconds;
  for (;;) {
    Status status = tryLockExclusive();
    if (status.kind() != Status::Kind::LockHeld) return status;
    if (waited >= kQuietWaitMilliseconds) break;
    pauseMilliseconds(nextPause);
    waited += nextPause;
    nextPause = std::min(nextPause * 2, kLongestPauseMilliseconds);
  }
  if (notice.begun) notice.begun();
  Status status = waitForLockByte();
  if (!status.ok()) return status;
  locked_ = true;
  holdStops();
  if (notice.ended) notice.ended();
  return Status::success();
}

void File::keepLockUntilClose(File&& lock) { heldLock_ = std::make_unique<File>(std::move(lock)); }

Status File::close() {
  Status status = Status::success();
  if (isOpen()) status = closeDescriptor();
  if (locked_) {
    locked_ = false;
    letStopsThrough();
  }
  // The lock goes only after this File's own descriptor: whoever takes it
  // next may replace the file, which no open handle may then stand in the
  // way of.
  if (heldLock_) {
    Status released = heldLock_->close();
    heldLock_.reset();
    if (status.ok()) status = released;
  }
  return status;
}

}  // namespace desk
