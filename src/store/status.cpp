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
  return status;
}

}  // namespace desk
