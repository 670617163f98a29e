#include "data_file/replacement.h"

#include "platform/process.h"

namespace desk {

Replacement::Replacement(File& data) : data_(data), writer_(temp_), out_(writer_) {}

Replacement::~Replacement() {
  if (begun_ && !inPlace_) discard();
}

Status Replacement::begin() {
  unsigned permissionBits;
  Status status = data_.permissionBits(permissionBits);
  if (!status.ok()) return status;
  removeOnSignal(TEMP_FILE);
  status = removeName(TEMP_FILE);
  if (status.ok()) status = File::createNew(TEMP_FILE, permissionBits, temp_);
  if (!status.ok()) {
    removeOnSignal(nullptr);
    return status;
  }
  begun_ = true;
  return Status::success();
}

void Replacement::write(std::span<const unsigned char> bytes) { out_.append(bytes); }

Status Replacement::commit() {
  if (out_.failed()) return writer_.status();
  Status status = data_.releaseForReplace();
  if (status.ok() && !out_.flush()) status = writer_.status();
  if (status.ok()) status = temp_.sync();
  FileIdentity written;
  if (status.ok()) status = temp_.identity(written);
  if (status.ok()) status = temp_.close();
  if (!status.ok()) return status;
  // Once renamed, the name may be another program's; a finished copy left
  // by a signal just before the rename is replaced by the next run.
  removeOnSignal(nullptr);
  // Only the file written here may take the data file's place: another
  // account that may write the folder may have renamed its own over
  // TEMP_FILE meanwhile (it is then removed with the scratch name). One
  // renamed over it between this look and the rename is found after it,
  // in the data file's place, and reported.
  status = nameHoldsFile(TEMP_FILE, written);
  if (status.ok()) status = renameOver(TEMP_FILE, LIBRARY_FILE);
  if (status.ok()) status = nameHoldsFile(LIBRARY_FILE, written);
  if (!status.ok()) return status;
  inPlace_ = true;
  return syncWorkingFolder();
}

void Replacement::discard() {
  (void)temp_.close();
  (void)removeName(TEMP_FILE);
  // Removed: from now on the name may be another program's.
  removeOnSignal(nullptr);
}

}  // namespace desk
