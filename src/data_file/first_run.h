// Creation of the data file from the header that first-run set-up has
// gathered. The dialogue itself is a screen of its own (screens/first_run_setup.h).
//
// Calling sequence (the data file's register, data_file_register.cpp):
//
//   (void)removeLeftoverSetUpFile();   // what a killed set-up left behind
//   if (nameExists(LIBRARY_FILE)) ...   // no set-up
//   if (findSetUpObstacle().any()) ...             // say why, ask nothing
//   ... the screen asks for the header and shows all of itself ...
//   switch (createDataFile(header)) ...
//
// Under the desk's lock (lockDesk), the header is built and synced under a
// set-up file of its own name, kSetUpFile, then renamed to the data file's
// name only where that name is still free, so a kill at any moment leaves
// either no data file or a whole one; no hard link is needed, so this works
// on FAT and exFAT too. The set-up file is a ScratchFile (scratch_file.h),
// as a delete's TEMP_FILE is: an ending signal removes it, one left by a
// killed run is removed on the next start, and only the very file written
// becomes the data file (another account's renamed over the set-up file
// fails set-up, and leaves no data file).
// Nothing here writes to the screen: each outcome is handed back for the
// screen to report.
#pragma once

#include "register/book_register.h"
#include "data_file/library_file.h"

namespace desk {

// Looks for an obstacle that would make any set-up fail, so that the
// operator is told before typing a login that cannot be stored. Call it
// after removeLeftoverSetUpFile(): a set-up file of this account that still
// stands may be another window's set-up at work, and is no obstacle. A name
// that cannot be looked at is not taken for one either; set-up then reports
// its own failure.
SetUpObstacle findSetUpObstacle();

// Removes a set-up file left by a killed run, never waiting: while another
// window holds the desk's lock the file may be that window's set-up, and it
// is left (with the kind LockHeld). A file of another account, or a name
// that cannot be looked at, is left and its failure returned.
Status removeLeftoverSetUpFile();

// Creates LIBRARY_FILE holding `header` alone, never over a file that
// another window has put there first and never leaving a data file with
// less than its header. May wait for the lock while another window changes
// the folder, so the caller shows all of its screen first; `notice` tells
// the screen about a long wait. An existing file of the data file's name,
// even an empty, damaged or unreadable one, is never changed.
SetUpOutcome createDataFile(const CredentialHeader& header, const WaitNotice& notice = {});

}  // namespace desk
