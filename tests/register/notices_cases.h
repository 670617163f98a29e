// The registers that lending-register notices is tried on, on the data file
// (notices_test.cpp) and on a database imported from it
// (database/database_register_test.cpp): each with its notices as CSV, the
// students of its text pages in order, and what is counted on the
// standard error. Today is 2026-12-25, --days the default 14.
#pragma once

#include <string>
#include <vector>

#include "fixtures.h"

namespace desk::testing {

struct NoticesCase {
  const char* label;
  std::vector<std::string> records;   // in file order
  std::string csv;                    // after the header row
  std::vector<std::string> pages;     // each page's first line, in order
  std::string leftOut = "";           // the standard error's line, if any
};

inline const std::vector<NoticesCase>& noticesCases() {
  static const std::vector<NoticesCase> cases{
      {"NoOverdueIssue",
       {typedBookRecord(1, "Dune", "Herbert", "Paul", 20, 12, 2026), typedBookRecord(2, "Emma", "Austen", "Anna", 11, 12, 2026)},
       "",
       {}},
      // Oldest first whatever the file's order; one not yet overdue left out.
      {"OneStudent",
       {typedBookRecord(1, "Dune", "Herbert", "Paul", 10, 11, 2026), typedBookRecord(2, "Emma", "Austen", "Paul", 1, 10, 2026),
        typedBookRecord(3, "Recent", "A", "Paul", 20, 12, 2026)},
       "Paul,85,2,Emma,Austen,2026-10-01\r\nPaul,45,1,Dune,Herbert,2026-11-10\r\n",
       {"Student: Paul"}},
      // Students in the byte order of their names (capitals before small
      // letters, a name before a longer one it begins); issues of one date
      // in file order.
      {"SeveralStudentsSharedAndDistinctDates",
       {typedBookRecord(1, "A", "X", "anna", 1, 11, 2026), typedBookRecord(2, "B", "X", "Paul", 1, 11, 2026),
        typedBookRecord(3, "C", "X", "Anna B", 1, 11, 2026), typedBookRecord(4, "D", "X", "Paul", 1, 10, 2026),
        typedBookRecord(5, "E", "X", "Anna", 1, 11, 2026), typedBookRecord(6, "F", "X", "Paul", 1, 11, 2026),
        typedBookRecord(7, "G", "X", "Anna", 5, 12, 2026)},
       "Anna,54,5,E,X,2026-11-01\r\nAnna,20,7,G,X,2026-12-05\r\nAnna B,54,3,C,X,2026-11-01\r\n"
       "Paul,85,4,D,X,2026-10-01\r\nPaul,54,2,B,X,2026-11-01\r\nPaul,54,6,F,X,2026-11-01\r\n"
       "anna,54,1,A,X,2026-11-01\r\n",
       {"Student: Anna", "Student: Anna B", "Student: Paul", "Student: anna"}},
      // Names escaped on the page as overdue escapes them, and quoted in
      // CSV as export quotes them.
      {"NamesThatNeedEscapes",
       {typedBookRecord(1, "Tab\there", "=cmd()", "O'Neil, \"Jo\"", 1, 11, 2026),
        typedBookRecord(2, "Clear\x1b[2J", "Auth", "Ren\xc3\xa9\x1b]0;x\x07", 1, 11, 2026)},
       "\"O'Neil, \"\"Jo\"\"\",54,1,Tab\there,'=cmd(),2026-11-01\r\n"
       "Ren\xc3\xa9\x1b]0;x\x07,54,2,Clear\x1b[2J,Auth,2026-11-01\r\n",
       {"Student: O'Neil, \"Jo\"", "Student: Ren\xc3\xa9\\x1b]0;x\\x07"}},
      // A date that Add would refuse is left out and counted.
      {"ADamagedDate",
       {bookRecord(1, "Bad\n", "X\n", "Paul\n", 30, 2, 2026), typedBookRecord(2, "Good", "X", "Paul", 1, 11, 2026)},
       "Paul,54,2,Good,X,2026-11-01\r\n",
       {"Student: Paul"},
       "records left out, with a date that Add would refuse: 1 (record 1)"},
  };
  return cases;
}

}  // namespace desk::testing
