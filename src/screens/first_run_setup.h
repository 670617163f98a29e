// First-run set-up: the dialogue that chooses the desk's first login when
// there is no data file yet.
#pragma once

#include "console/console.h"
#include "register/book_register.h"

namespace desk {

// When there is no register at all (no file of the data file's name, say),
// asks the operator for the first username and password and has the
// register set up with them. An existing one, even an empty, damaged or
// unreadable data file, is never changed and gets no set-up.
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
void setUpOnFirstRun(Console& console, BookRegister& books);

}  // namespace desk
