/*
 * Tests typed names and dates, answering 1 for acceptable and 0 for not; the date test consults
 * the leap-year rule only for February.
 */
#include "books/books.h"

namespace desk {

// Empty text passes, since it holds no character to refuse.
int isNameValid(std::string_view text) {
  for (char c : text) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && c != ' ' && c != '\n') return 0;
  }
  return 1;
}

IssueDate issueDateFrom(const DateFields& typed) {
  return IssueDate{.year = typed.year, .month = typed.month, .day = typed.day};
}

int IsLeapYear(std::int32_t year) {
  // 1900 gives 0 but 2000 gives 1.
  return ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 1 : 0;
}

int isValidDate(const IssueDate& date) {
  if (date.year < 1900 || date.year > 9999) return 0;
  if (date.month < 1 || date.month > 12) return 0;
  if (date.day < 1 || date.day > 31) return 0;
  if (date.month == 2) return date.day <= (IsLeapYear(date.year) ? 29 : 28) ? 1 : 0;
  if (date.month == 4 || date.month == 6 || date.month == 9 || date.month == 11) return date.day <= 30 ? 1 : 0;
  return 1;
}

}  // namespace desk
