/*
 * Judges names character by character and dates by range, then by month length, answering only
 * true or false.
 */
#include "register/record_rules.h"

namespace desk {

bool isNameValid(std::string_view text) {
  for (char c : text) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && c != ' ' && c != '\n') return false;
  }
  return true;
}

bool isLeapYear(std::int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool isValidDate(const IssueDate& date) {
  if (date.year < 1900 || date.year > 9999) return false;
  if (date.month < 1 || date.month > 12) return false;
  if (date.day < 1 || date.day > 31) return false;
  // The day is already known to be 1 to 31, so only the month's upper limit is left: 29 in 2000,
  // 28 in 1900.
  if (date.month == 2) return date.day <= (isLeapYear(date.year) ? 29 : 28);
  if (date.month == 4 || date.month == 6 || date.month == 9 || date.month == 11) return date.day <= 30;
  return true;
}

}  // namespace desk
