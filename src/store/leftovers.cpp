#include "store/leftovers.h"

#include "store/library_file.h"

namespace desk {

bool putRightWhatKilledRunsLeft() {
  // Only looked at more closely when something stands there, so that a
  // start after runs that ended well makes no more calls than a look.
  if (!nameExists(TEMP_FILE)) return true;
  File data;
  // The lock is all that is needed to remove a leftover, and a desk that may
  // only read the data file holds it as well as one that may write.
  Status status = lockDataFile(File::Access::ReadWrite, data, LockWait::DontWait);
  if (status.kind() == Status::Kind::AccessDenied) status = lockDataFile(File::Access::ReadOnly, data, LockWait::DontWait);
  // Held elsewhere, or no data file to hold it for: the file is left.
  if (!status.ok()) return true;
  (void)removeName(TEMP_FILE);
  (void)data.close();
  return true;
}

}  // namespace desk
