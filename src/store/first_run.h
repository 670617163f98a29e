// First-run set-up: creates the data file with the desk's first login.
#pragma once

#include "console/console.h"

namespace desk {

// When no file of the data file's name exists at all, asks the operator for
// the first username and password and creates the data file with them: a
// header alone, owner-only, created exclusively. An existing file, even an
// empty, damaged or unreadable one, is never changed and gets no set-up.
//
// Creation failing (a folder that cannot be written, a file that appeared
// meanwhile) is silent; the login then reports the file as not opened. A file
// that was created but whose header cannot be written whole and synced is
// removed again and the run ends with status 1. The end of the input during
// set-up creates nothing and ends the run.
void init(Console& console);

}  // namespace desk
