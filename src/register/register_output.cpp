#include "register/register_output.h"

#include "console/put_text.h"
#include "console/terminal.h"

namespace desk {
namespace {

// The system's reason, in a few words of our own rather than its text.
std::string reasonFor(const Status& status) {
  switch (status.kind()) {
    case Status::Kind::NotFound:
      return "there is no such file";
    case Status::Kind::NotAFolder:
      return "a part of the path is not a folder";
    case Status::Kind::IsAFolder:
      return "it is a folder, not a data file";
    case Status::Kind::AccessDenied:
      return "permission denied";
    case Status::Kind::NameTooLong:
      return "the name is too long";
    case Status::Kind::TooManyLinks:
      return "too many symbolic links";
    case Status::Kind::DiskError:
      return "the disk reported an error";
    default:
      if (status.errorNumber() == 0) return "the operation failed";
      return "the system refused (error " + std::to_string(status.errorNumber()) + ")";
  }
}

}  // namespace

void OutputBuffer::append(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::string_view piece = bytes.substr(0, kPieceMaxSize);
    filledTo(putText(room(), piece));
    bytes.remove_prefix(piece.size());
  }
}

bool OutputBuffer::flush() {
  if (!failed_ && used_ > 0) failed_ = !output_.writeAll(text_, used_);
  used_ = 0;
  return !failed_;
}

void reportError(std::string_view text) {
  std::string line = "lending-register: ";
  line.append(text);
  line.push_back('\n');
  // Nothing is left to tell if even the standard error refuses; the exit
  // status still says that the command failed.
  (void)systemErrorOutput().writeAll(line.data(), line.size());
}

int reportFileFailure(std::string_view operation, std::string_view path, const Status& status) {
  std::string text = "cannot ";
  text.append(operation).append(" \"").append(path).append("\": ").append(reasonFor(status));
  reportError(text);
  return kRegisterFailed;
}

int reportOutputFailure() {
  reportError("cannot write to the standard output");
  return kRegisterFailed;
}

}  // namespace desk
