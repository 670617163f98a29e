#include "store/first_run.h"

#include <utility>

#include "console/terminal.h"

namespace desk {

// A set-up file is only ever written by the program that holds its lock and
// has checked, holding it, that the name still refers to the file locked.
// Whoever finds one therefore waits for its lock: the set-up of another
// window that is writing it ends soon, and a set-up that was killed holds no
// lock any more, so what is left of it is removed.
Status removeLeftoverSetUpFile(LockWait wait) {
  if (!nameExists(kSetUpFile)) return Status::success();
  File leftover;
  Status opened = File::open(kSetUpFile, File::Access::ReadOnly, leftover);
  // Another account's file is not this program's to remove.
  if (opened.kind() == Status::Kind::AccessDenied) return opened;
  // Not a regular file (a FIFO or a dangling link, say): no set-up writes it.
  if (!opened.ok()) return removeName(kSetUpFile);
  // A name that cannot be looked at is not known to be gone: that failure
  // is returned, since trying again would only find it again.
  bool stillNamed;
  Status status = lockAndCheckName(leftover, kSetUpFile, stillNamed, wait);
  if (status.ok() && stillNamed) status = removeName(kSetUpFile);
  (void)leftover.close();
  return status;
}

SetUpObstacle findSetUpObstacle() {
  bool writable = true;
  if (workingFolderIsWritable(writable).ok() && !writable) return SetUpObstacle::FolderNotWritable;
  NameInfo standing;
  if (!lookAtName(kSetUpFile, standing).ok()) return SetUpObstacle::None;
  if (standing.kind == NameInfo::Kind::Folder) return SetUpObstacle::FolderUnderSetUpName;
  if (standing.kind != NameInfo::Kind::Nothing && !standing.ownedByThisAccount) return SetUpObstacle::SetUpNameNotOurs;
  return SetUpObstacle::None;
}

namespace {

// Creates a fresh set-up file and locks it (see above). Fails without a word
// where no file can be made, as when the folder cannot be written.
Status createSetUpFile(File& out) {
  for (;;) {
    Status status = removeLeftoverSetUpFile();
    if (!status.ok()) return status;
    File created;
    status = File::createNew(kSetUpFile, kDataFilePermissions, created);
    // Taken again at once: by another window's set-up, whose end is waited
    // for on the next round.
    if (status.kind() == Status::Kind::AlreadyExists) continue;
    if (!status.ok()) return status;
    bool stillNamed;
    status = lockAndCheckName(created, kSetUpFile, stillNamed);
    if (status.ok() && stillNamed) {
      out = std::move(created);
      return Status::success();
    }
    // Removed as a leftover between its creation and the lock, or not known
    // to be this program's (the lock or a look at it failed): start again.
    // The next round removes this file as a leftover, under its lock, so a
    // failure here leaves nothing behind; one that persists ends the rounds
    // there.
  }
}

// Removes the set-up file's name while its lock is still held. A signal stops
// removing it just before: once removed, the name may be another window's,
// and a name left by a signal in between is removed by the next start.
void removeSetUpFile() {
  removeOnSignal(nullptr);
  (void)removeName(kSetUpFile);
}

}  // namespace

// The header is written and synced under the set-up file's name, then linked
// to the data file's name; a kill at any moment leaves no data file or a
// whole one, and at most a set-up file that the next start removes.
DataFileCreation createDataFile(const CredentialHeader& header) {
  File file;
  if (!createSetUpFile(file).ok()) return DataFileCreation::NoSetUpFile;
  removeOnSignal(kSetUpFile);
  const HeaderBytes bytes = encodeCredentialHeader(header);
  Status status = file.writeAt(0, bytes.data(), bytes.size());
  if (status.ok()) status = file.sync();
  bool placed = false;
  if (status.ok()) {
    status = placeWithoutReplacing(kSetUpFile, LIBRARY_FILE);
    placed = status.ok();
    if (status.kind() == Status::Kind::AlreadyExists) {
      // Another window finished its set-up first; its login is the desk's.
      removeSetUpFile();
      (void)file.close();
      return DataFileCreation::NameTaken;
    }
  }
  if (status.ok()) {
    removeOnSignal(nullptr);
    status = removeName(kSetUpFile);
  }
  if (status.ok()) status = syncWorkingFolder();
  if (!status.ok()) {
    // Nobody else can have changed the data file yet: its lock is still
    // this program's.
    if (placed) (void)removeName(LIBRARY_FILE);
    removeSetUpFile();
    (void)file.close();
    return DataFileCreation::Failed;
  }
  if (!file.close().ok()) return DataFileCreation::Failed;
  return DataFileCreation::Created;
}

}  // namespace desk
