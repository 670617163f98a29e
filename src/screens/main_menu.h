// The main menu that a good login opens.
#pragma once

#include "console/console.h"
#include "register/book_register.h"

namespace desk {

// The main loop: draws the menu, reads a choice, runs one operation. Never
// returns; leaving ends the process.
[[noreturn]] void menu(Console& console, BookRegister& books);

}  // namespace desk
