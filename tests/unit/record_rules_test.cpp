// The checks that Add applies to typed names and dates.
#include <gtest/gtest.h>

#include <string>

#include "register/record_rules.h"

namespace desk::testing {
namespace {

TEST(IsNameValid, LettersBlanksAndLineBreaksOnly) {
  // Empty and blank-only names pass, so this check does not demand a letter. A line feed is
  // allowed but a carriage return is not. Bytes from 0x80 up must be refused even where char is
  // signed and they are negative.
  const std::pair<std::string, int> cases[] = {
      {"Dune\n", 1},
      {"Frank Herbert\n", 1},
      {"AZaz\n", 1},
      {"", 1},
      {"\n", 1},
      {"   ", 1},
      {"R2D2\n", 0},
      {"O'Brien\n", 0},
      {"Jean-Luc\n", 0},
      {"a\tb\n", 0},
      {"Dune\r\n", 0},
      {"Caf\xc3\xa9\n", 0},
      {"\x80", 0},
      {"\xff", 0},
      // The characters just outside the letter ranges.
      {"@", 0},
      {"[", 0},
      {"`", 0},
      {"{", 0},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(isNameValid(text), valid) << '"' << text << '"';
}

TEST(LeapYear, DivisibleByFourButNotAHundredUnlessByFourHundred) {
  // 1900 and 2100 divide by 100 but not by 400, so they are common years; 2000 and 2400 divide by
  // 400 and are leap years.
  const std::pair<int, int> cases[] = {{2000, 1}, {2024, 1}, {2400, 1}, {1900, 0}, {2100, 0}, {2023, 0}, {2022, 0}};
  for (const auto& [year, leap] : cases) EXPECT_EQ(isLeapYear(year), leap) << year;
}

TEST(IsValidDate, RangesAndMonthLengths) {
  struct Case {
    IssueDate date;  // year, month, day
    int valid;
  };
  // Years run from 1900 to 9999 inclusive, with the day on either side of that range refused.
  // February 29 depends on the leap rule, while February 30 fails even in 2000.
  const Case cases[] = {
      {{2000, 2, 29}, 1},  {{2024, 2, 29}, 1},  {{1900, 2, 29}, 0},  {{2023, 2, 29}, 0},
      {{2023, 2, 28}, 1},  {{2000, 2, 30}, 0},  {{2024, 4, 31}, 0},  {{2024, 6, 31}, 0},
      {{2024, 9, 31}, 0},  {{2024, 11, 31}, 0}, {{2024, 4, 30}, 1},  {{2024, 1, 31}, 1},
      {{2024, 8, 31}, 1},  {{2024, 12, 31}, 1}, {{1899, 12, 31}, 0}, {{1900, 1, 1}, 1},
      {{9999, 12, 31}, 1}, {{10000, 1, 1}, 0},  {{2024, 0, 1}, 0},   {{2024, 13, 1}, 0},
      {{2024, 1, 0}, 0},   {{2024, 1, 32}, 0},  {{2024, -1, 1}, 0},  {{2024, 1, -1}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isValidDate(c.date), c.valid) << c.date.day << "/" << c.date.month << "/" << c.date.year;
  }
}

}  // namespace
}  // namespace desk::testing
