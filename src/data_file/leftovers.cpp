#include "data_file/leftovers.h"

#include "data_file/header_journal.h"
#include "data_file/library_file.h"

namespace desk {

bool putRightWhatKilledRunsLeft() {
  // Only looked at more closely when something stands there, so that a
  // start after runs that ended well makes no more calls than a look.
  const bool scratchLeft = nameExists(TEMP_FILE);
  const bool journalLeft = nameExists(kJournalFile);
  if (!scratchLeft && !journalLeft) return true;
  File data;
  // The lock is all that is needed to remove a leftover. A desk that may
  // only read the data file may open no lock file where the bits keep it to
  // the data file's writers (root may); it comes to the branch below.
  bool mayWrite = true;
  Status status = tryLockDataFile(File::Access::ReadWrite, data);
  if (status.kind() == Status::Kind::AccessDenied) {
    mayWrite = false;
    status = tryLockDataFile(File::Access::ReadOnly, data);
  }
  // Held elsewhere: what stands there may be that window's work, and its
  // journal the guard of an update in progress. No data file: nothing to
  // put right, and the login says so.
  if (status.kind() == Status::Kind::LockHeld || status.kind() == Status::Kind::NotFound) return true;
  if (!status.ok()) {
    // No lock to be had at all (a lock file this account cannot open or
    // make): nothing is removed or put back, but a journal still tells
    // whether the header is a mix that no login may be tried against.
    if (!journalLeft || !openDataFile(File::Access::ReadOnly, data).ok()) return true;
    const bool headerWhole = undoInterruptedUpdate(data, false).ok();
    (void)data.close();
    return headerWhole;
  }
  if (scratchLeft) (void)removeName(TEMP_FILE);
  const bool headerUsable = !journalLeft || undoInterruptedUpdate(data, mayWrite).ok();
  (void)data.close();  // the lock goes; anything written was synced
  return headerUsable;
}

}  // namespace desk
