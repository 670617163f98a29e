// Replacing the data file whole, so that no failure and no kill can leave it
// half changed.
//
// The new contents are written under TEMP_FILE beside the data file, synced,
// and renamed over the data file in one step; the folder is synced after.
// Until the rename the data file is untouched, and after it the new file is
// complete on disk: whatever the disk does in between, and wherever a kill
// lands, the data file is the old one or the new one, whole.
//
// Calling sequence, with the data file opened and locked (openDataFile,
// lockDataFile), the lock held until the rename is done:
//
//   File temp;
//   if (!createTempFile(data, temp).ok()) ...        // nothing was changed
//   SequentialWriter out(temp);
//   ... out.append(...) ...                          // on failure: discardTempFile(temp)
//   data.releaseForReplace();                        // the same
//   if (!replaceDataFile(out, temp).ok()) ...        // the same
//   if (!syncWorkingFolder().ok()) ...               // replaced, but maybe not durably
//
// TEMP_FILE is named to the terminal seam (removeOnSignal) from just before
// it is made until just before it is renamed or removed, so a signal that
// ends the program meanwhile removes it; the name is this program's alone
// while it holds the data file's lock. A TEMP_FILE left by a kill is removed
// by the next replacement.
#pragma once

#include "store/file_system.h"
#include "store/library_file.h"

namespace desk {

// A fresh TEMP_FILE with the data file's permission bits. Whatever stood under
// the name before (the leftover of a run killed outright, or a symbolic link)
// is removed first, never followed.
Status createTempFile(File& data, File& temp);

// Closes and removes a TEMP_FILE that will not replace the data file.
void discardTempFile(File& temp);

// Puts the finished scratch file in the data file's place in one rename, so
// that there is never a moment without a data file.
Status replaceDataFile(SequentialWriter& out, File& temp);

}  // namespace desk
