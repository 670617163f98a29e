// The book screens: the four operations on the issue records. The rules
// that Add applies to what is typed are the store's (register/record_rules.h),
// so that lending-register's check applies the same ones.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "register/book_register.h"
#include "register/record_rules.h"

namespace desk {

// Menu choice 1: asks for one issue and adds it to the register.
void addBook(Console& console, BookRegister& books);
// Menu choice 2: shows the first record whose book name is exactly the one typed.
void searchBooks(Console& console, BookRegister& books);
// Menu choice 3: lists every record in register order, numbered from 1.
void viewBooks(Console& console, BookRegister& books);
// Menu choice 4: removes every record with the book ID typed.
void deleteBooks(Console& console, BookRegister& books);

}  // namespace desk
