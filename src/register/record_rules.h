// What a record that Add makes may hold: the rules that Add applies to what
// is typed, and that lending-register's check and overdue apply to what a
// register holds.
#pragma once

#include <cstdint>
#include <string_view>

#include "register/record_format.h"

namespace desk {

// True when every character is an ASCII letter, a blank or a line break; an
// empty text is valid.
bool isNameValid(std::string_view text);

// True when the year is 1900 to 9999, the month 1 to 12 and the day exists
// in that month.
bool isValidDate(const IssueDate& date);

// True when the year is divisible by 4 and not by 100, or by 400.
bool isLeapYear(std::int32_t year);

}  // namespace desk
