#include "data_file/first_run.h"

#include <utility>

#include "data_file/scratch_file.h"

namespace desk {
namespace {

// Removes a set-up file while the desk's lock is held: one that set-up
// wrote is then certainly a leftover. Another account's file is not this
// program's to remove; anything else under the name (a FIFO or a dangling
// link, say) is not a set-up's either, and goes.
Status removeSetUpFileLeftUnderLock() {
  if (!nameExists(kSetUpFile)) return Status::success();
  File leftover;
  Status opened = File::open(kSetUpFile, File::Access::ReadOnly, leftover);
  if (opened.kind() == Status::Kind::AccessDenied) return opened;
  (void)leftover.close();
  return removeName(kSetUpFile);
}

}  // namespace

// A set-up file is only ever written by a set-up that holds the desk's lock,
// from before it is made until it is renamed or removed. One found while
// nobody holds the lock is therefore what a killed set-up left; while
// another window holds it, the file may be that window's, and it stays.
Status removeLeftoverSetUpFile() {
  if (!nameExists(kSetUpFile)) return Status::success();
  File lock;
  Status status = tryLockDesk(lock);
  if (status.ok()) status = removeSetUpFileLeftUnderLock();
  (void)lock.close();
  return status;
}

SetUpObstacle findSetUpObstacle() {
  bool writable = true;
  if (workingFolderIsWritable(writable).ok() && !writable) return {SetUpObstacle::Kind::FolderNotWritable, {}};
  NameInfo standing;
  if (!lookAtName(kSetUpFile, standing).ok()) return {};
  if (standing.kind == NameInfo::Kind::Folder) {
    return {SetUpObstacle::Kind::Obstructed, {Obstruction::By::Folder, kSetUpFile}};
  }
  if (standing.kind != NameInfo::Kind::Nothing && !standing.ownedByThisAccount) {
    return {SetUpObstacle::Kind::Obstructed, {Obstruction::By::AnotherAccountsFile, kSetUpFile}};
  }
  return {};
}

// The header is written and synced under the set-up file's name, then
// renamed to the data file's name where that is still free, all under the
// desk's lock; a kill at any moment leaves no data file or a whole one, and
// at most a set-up file that the next start removes.
SetUpOutcome createDataFile(const CredentialHeader& header, const WaitNotice& notice) {
  File lock;
  if (!lockDesk(lock, notice).ok()) return SetUpOutcome::NothingWritten;
  if (!removeSetUpFileLeftUnderLock().ok()) return SetUpOutcome::NothingWritten;
  // Another window finished its set-up first; its login is the desk's. A
  // name that cannot be looked at is a failure, not another window's file.
  NameInfo standing;
  if (!lookAtName(LIBRARY_FILE, standing).ok()) return SetUpOutcome::Failed;
  if (standing.kind != NameInfo::Kind::Nothing) return SetUpOutcome::TakenMeanwhile;
  ScratchFile scratch(kSetUpFile);
  if (!scratch.create(kDataFilePermissions, ScratchFile::Leftover::NoneStands).ok()) {
    return SetUpOutcome::NothingWritten;
  }
  const HeaderBytes bytes = encodeCredentialHeader(header);
  Status status = scratch.file().writeAt(0, bytes.data(), bytes.size());
  if (status.ok()) status = scratch.seal();
  // Only the file written here may become the data file, and only where no
  // data file stands (scratch_file.h); one renamed over the data file's
  // name between the look and the rename is removed below with the name
  // this set-up made.
  if (status.ok()) status = scratch.place(LIBRARY_FILE, ScratchFile::Placing::WhereFree);
  if (!scratch.renamed() && status.kind() == Status::Kind::AlreadyExists) {
    // Made meanwhile by a program that takes no lock (an older version).
    scratch.discard();
    return SetUpOutcome::TakenMeanwhile;
  }
  if (status.ok()) status = syncWorkingFolder();
  if (!status.ok()) {
    // Nobody else can have changed the data file yet: the lock is still
    // this program's.
    if (scratch.renamed()) (void)removeName(LIBRARY_FILE);
    scratch.discard();
    return SetUpOutcome::Failed;
  }
  return lock.close().ok() ? SetUpOutcome::Created : SetUpOutcome::Failed;
}

}  // namespace desk
