#include "data_file/replacement.h"

namespace desk {

std::string scratchNameBeside(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  return slash == std::string::npos ? std::string(TEMP_FILE) : target.substr(0, slash + 1) + TEMP_FILE;
}

Replacement::Replacement(File& data, std::string target)
    : data_(data),
      target_(std::move(target)),
      scratchName_(scratchNameBeside(target_)),
      scratch_(scratchName_),
      writer_(scratch_.file()),
      out_(writer_) {}

Status Replacement::begin() {
  Status status = Status::success();
  if (target_ != LIBRARY_FILE) {
    // The path the link led to when it was resolved holds the file that
    // was opened and judged, or nothing is replaced.
    FileIdentity opened;
    status = data_.identity(opened);
    if (status.ok()) status = nameHoldsFile(target_, opened);
    if (!status.ok()) return status;
  }
  unsigned permissionBits;
  status = data_.permissionBits(permissionBits);
  if (status.ok()) status = scratch_.create(permissionBits, ScratchFile::Leftover::Remove);
  if (!status.ok()) return status;
  status = scratch_.file().takeAccessOf(data_);
  // Removed at once, so that what stands under its name afterwards is not
  // this delete's own file, perhaps given away already.
  if (!status.ok()) scratch_.discard();
  return status;
}

void Replacement::write(std::span<const unsigned char> bytes) { out_.append(bytes); }

Status Replacement::commit() {
  if (out_.failed()) return writer_.status();
  Status status = data_.releaseForReplace();
  if (status.ok() && !out_.flush()) status = writer_.status();
  if (status.ok()) status = scratch_.seal();
  if (status.ok()) status = scratch_.place(target_, ScratchFile::Placing::Replacing);
  if (!status.ok()) return status;
  return syncFolderOf(target_);
}

}  // namespace desk
