// Start-up's login screen, and the one for a login that cannot be trusted.
#pragma once

#include <string_view>

#include "console/console.h"
#include "register/book_register.h"

namespace desk {

// Reads the register's login once, then gives the operator up to four
// attempts. A good attempt runs the menu, which never comes back; after four
// failures it shows the "Login Failed" screen and returns.
void login(Console& console, BookRegister& books);

// Whether a typed login (the two lines' texts, line breaks included)
// matches the stored one: as typed, or, where it does not, once more as the
// console's input code page gives it (Console::inConsoleCodePage), since an
// older desk program stored the login in the bytes that the console gave it
// (É as 0x90 in code page 850). The other form is tried only where there is
// one for both lines and it differs from what was typed.
bool loginAdmits(const Console& console, const CredentialHeader& stored, std::string_view username,
                 std::string_view password);

// The login screen for a register whose login cannot be trusted (an
// interrupted update that could not be undone): the Login frame, then
// "File is not opened", as for a register that does not open; status 1.
[[noreturn]] void refuseLogin(Console& console);

}  // namespace desk
