// Creation of the data file from the header that first-run set-up has
// gathered. The dialogue itself is a screen of its own (menu/first_run_setup.h).
//
// Calling sequence:
//
//   (void)removeLeftoverSetUpFile(LockWait::DontWait);   // what a killed set-up left behind
//   if (isFileExists(LIBRARY_FILE)) ... // no set-up
//   if (findSetUpObstacle() != SetUpObstacle::None) ... // say why, ask nothing
//   ... ask for the header, show all of the screen ...
//   switch (createDataFile(header)) ...
//
// The header is built and synced under a set-up file of its own name,
// kSetUpFile, then put under the data file's name only where that name is
// still free, so a kill at any moment leaves either no data file or a whole
// one. While this program owns the set-up file it is named to the terminal
// seam (removeOnSignal), so that an ending signal removes it; one left by a
// killed run is removed on the next start.
// Nothing here writes to the screen: each outcome is handed back for the
// screen to report.
#pragma once

#include "store/library_file.h"

namespace desk {

enum class DataFileCreation {
  Created,       // the data file now holds the header alone, owner-only
  NameTaken,     // another window put its data file under the name first; it stands unchanged
  NoSetUpFile,   // no set-up file could be made (a folder that cannot be written): nothing was written
  Failed,        // the header could not be written whole, synced and put in place: no data file is left
};

// What keeps set-up from making its file, found before anything is asked.
enum class SetUpObstacle {
  None,
  FolderNotWritable,     // no file can be created or removed in the working folder
  FolderUnderSetUpName,  // a folder stands under kSetUpFile
  SetUpNameNotOurs,      // kSetUpFile is another account's: this program may not remove it
};

// Looks for an obstacle that would make any set-up fail, so that the
// operator is told before typing a login that cannot be stored. Call it
// after removeLeftoverSetUpFile(): a set-up file of this account that still
// stands may be another window's set-up at work, and is no obstacle. A name
// that cannot be looked at is not taken for one either; set-up then reports
// its own failure.
SetUpObstacle findSetUpObstacle();

// Removes a set-up file left by a killed run, waiting for the lock of one
// that another window's set-up is still writing. A file of another account,
// or a name that cannot be looked at, is left and its failure returned.
// With LockWait::DontWait a file whose lock another program holds is left
// as it is (failing with the kind LockedElsewhere): it may be that
// program's set-up at work.
Status removeLeftoverSetUpFile(LockWait wait = LockWait::Wait);

// Creates LIBRARY_FILE holding `header` alone, never over a file that
// another window has put there first and never leaving a data file with
// less than its header. May wait for another window's set-up to end, so the
// caller shows all of its screen first. An existing file of the data file's
// name, even an empty, damaged or unreadable one, is never changed.
DataFileCreation createDataFile(const CredentialHeader& header);

}  // namespace desk
