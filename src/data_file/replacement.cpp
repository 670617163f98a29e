#include "data_file/replacement.h"

namespace desk {

Replacement::Replacement(File& data) : data_(data), scratch_(TEMP_FILE), writer_(scratch_.file()), out_(writer_) {}

Status Replacement::begin() {
  unsigned permissionBits;
  Status status = data_.permissionBits(permissionBits);
  if (!status.ok()) return status;
  return scratch_.create(permissionBits, ScratchFile::Leftover::Remove);
}

void Replacement::write(std::span<const unsigned char> bytes) { out_.append(bytes); }

Status Replacement::commit() {
  if (out_.failed()) return writer_.status();
  Status status = data_.releaseForReplace();
  if (status.ok() && !out_.flush()) status = writer_.status();
  if (status.ok()) status = scratch_.seal();
  if (status.ok()) status = scratch_.place(LIBRARY_FILE, ScratchFile::Placing::Replacing);
  if (!status.ok()) return status;
  return syncWorkingFolder();
}

}  // namespace desk
