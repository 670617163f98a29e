// Start-up's login screen, and the one for a login that cannot be trusted.
#pragma once

#include "console/console.h"
#include "register/book_register.h"

namespace desk {

// Reads the register's login once, then gives the operator up to four
// attempts. A good attempt runs the menu, which never comes back; after four
// failures it shows the "Login Failed" screen and returns.
void login(Console& console, BookRegister& books);

// The login screen for a register whose login cannot be trusted (an
// interrupted update that could not be undone): the Login frame, then
// "File is not opened", as for a register that does not open; status 1.
[[noreturn]] void refuseLogin(Console& console);

}  // namespace desk
