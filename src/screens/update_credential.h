// Replacing the desk's login.
#pragma once

#include "console/console.h"
#include "register/book_register.h"

namespace desk {

// Menu choice 5: replaces both the username and the password of the
// register's login, leaving the records as they are, then ends the run so
// that the operator logs in again. Ends the process with status 1 on every
// path.
[[noreturn]] void updateCredential(Console& console, BookRegister& books);

}  // namespace desk
