// First-run set-up: creates the data file with the desk's first login.
#pragma once

#include "console/console.h"

namespace desk {

// When no file of the data file's name exists at all, asks the operator for
// the first username and password and creates the data file with them: a
// header alone, owner-only. An existing file, even an empty, damaged or
// unreadable one, is never changed and gets no set-up.
//
// The header is built and synced under a set-up file of its own name, then
// put under the data file's name only where that name is still free, so a
// kill at any moment leaves either no data file or a whole one. A set-up file
// left by a killed run is removed on the next start.
//
// Creation failing (a folder that cannot be written) is silent, and so is
// finding the name taken when the header is put in place (another window
// finished its set-up first); the login then reports the file as not opened,
// or admits that window's login. A header that cannot be written whole,
// synced and put in place leaves no data file and ends the run with status 1.
// The end of the input during set-up creates nothing and ends the run.
void init(Console& console);

}  // namespace desk
