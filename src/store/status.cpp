// The part of Status that is the same on every platform.
#include "store/file_system.h"

namespace desk {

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
    case Kind::AlreadyExists:
    case Kind::LockHeld:
    case Kind::Other:
      break;
  }
  // The system's own words (strerror, FormatMessage), which say more than
  // a number would.
  return systemReason_.empty() ? "the operation failed" : systemReason_;
}

}  // namespace desk
