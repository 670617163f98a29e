// First-run set-up: the dialogue that chooses the desk's first login when
// there is no data file yet.
#pragma once

#include "console/console.h"

namespace desk {

// When no file of the data file's name exists at all, asks the operator for
// the first username and password and has the data file created with them
// (store/first_run.h). An existing file, even an empty, damaged or
// unreadable one, is never changed and gets no set-up.
//
// The username is asked for until it has 1 to 28 characters, the password
// until it has 1 to 18 and is typed the same twice; the typed passwords are
// wiped once the verifier is made.
//
// Before anything is asked, what would keep any set-up from making its file
// (a folder that cannot be written, a folder or another account's file under
// the set-up file's name) is named in one line, and the run ends with status
// 1. Finding the name taken when the header is put in place (another window
// finished its set-up first) is said in one line, which waits for a key
// before the welcome screen; the login then admits that window's login.
// Creation failing in a way not found beforehand is left to the login to
// report as the file not opened. A header that cannot be written whole,
// synced and put in place leaves no data file and ends the run with status 1.
// The end of the input during set-up creates nothing and ends the run.
void init(Console& console);

}  // namespace desk
