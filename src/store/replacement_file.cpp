#include "store/replacement_file.h"

#include "process/process.h"

namespace desk {

Status createTempFile(File& data, File& temp) {
  unsigned permissionBits;
  Status status = data.permissionBits(permissionBits);
  if (!status.ok()) return status;
  removeOnSignal(TEMP_FILE);
  status = removeName(TEMP_FILE);
  if (status.ok()) status = File::createNew(TEMP_FILE, permissionBits, temp);
  if (!status.ok()) removeOnSignal(nullptr);
  return status;
}

void discardTempFile(File& temp) {
  (void)temp.close();
  (void)removeName(TEMP_FILE);
  // Removed: from now on the name may be another program's.
  removeOnSignal(nullptr);
}

Status replaceDataFile(SequentialWriter& out, File& temp) {
  Status status = out.finish();
  if (status.ok()) status = temp.sync();
  if (status.ok()) status = temp.close();
  if (status.ok()) {
    // Once renamed, the name may be another program's; a finished copy left
    // by a signal just before the rename is replaced by the next run.
    removeOnSignal(nullptr);
    status = renameOver(TEMP_FILE, LIBRARY_FILE);
  }
  return status;
}

}  // namespace desk
