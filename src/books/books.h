// The book register: the four operations on the issue records, and the
// checks that Add applies to what is typed.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "store/library_file.h"

namespace desk {

// Menu choice 1: asks for one issue and appends it to the data file.
void addBookInDataBase(Console& console);
// Menu choice 2: shows the first record whose book name is exactly the one typed.
void searchBooks(Console& console);
// Menu choice 3: lists every record in file order, numbered from 1.
void viewBooks(Console& console);
// Menu choice 4: removes every record with the book ID typed.
void deleteBooks(Console& console);

// 1 when every character is an ASCII letter, a blank or a line break; an
// empty text is valid.
int isNameValid(std::string_view text);
// The date as typed, day/month/year, in the record's own form: the one place
// where the console's fields and the record's meet.
IssueDate issueDateFrom(const DateFields& typed);
// 1 when the year is 1900 to 9999, the month 1 to 12 and the day exists in
// that month.
int isValidDate(const IssueDate& date);
int IsLeapYear(std::int32_t year);

}  // namespace desk
