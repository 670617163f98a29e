// lending-register overdue: the issues out longer than a number of days.
//
// An issue is overdue when its date of issue lies more than `days` days
// before `today`; an issue of a later date than today is not. Records whose
// date Add would refuse are left out, and counted on the standard error:
//
//   lending-register: records left out, with a date that Add would refuse: 2 (records 3, 7)
//
// (the first five record numbers, counted from 1 in register order, then "...").
//
// Text output, for a terminal: a heading, one line per overdue issue, oldest
// first and those of one date in register order, then the count:
//
//   Days  Issued      Book ID  Book name              Author                 Student
//     45  2026-11-10        7  Dune                   Frank Herbert          Paul
//   Overdue on 2026-12-25 (out more than 14 days): 1
//
// The heading is left out when nothing is overdue. Days and IDs are right
// aligned in columns as wide as their longest value (at least as wide as
// their heading); the three names share what is left of 99 columns, so that
// a line fits a window of 100, and are shown as name_cell.h says: cut with
// "..." when too wide, control bytes escaped.
//
// CSV output (--csv), for a spreadsheet or a script: the header row
// "days_out,book_id,book_name,author,student,issue_date", then one row per
// overdue issue in the same order, each as export writes it (csv_row.h)
// after its days out; no count.
//
// Like export, the report reads the register through BookRegister, on
// either store, and never locks or changes it. The first walk, in register
// order, finds the overdue records and keeps only their places and dates (8
// bytes each, twice that while they are sorted). The walks after it hand
// them out in the report's order: those in date order as the register hands
// them out, the few out of place copied into a buffer on the walk before
// (overdue_report.cpp says how). A register kept in the order of its dates
// is walked twice; one with records out of place, three times or more. A
// register that changed between two walks (a delete in between) is a read
// failure rather than a report that mixes the two.
//
// Errors: a register that cannot be opened or read, or an output that cannot
// be written, is reported on the standard error and gives status 2.
#pragma once

#include <cstdint>
#include <string>

#include "platform/terminal.h"
#include "lending_register/register_output.h"
#include "register/book_register.h"

namespace desk {

struct OverdueQuery {
  std::uint32_t days = 14;
  IssueDate today;  // a date that Add accepts
  bool csv = false;
};

// Returns the exit status: 0 when the report was made, or 2 after a
// reported failure.
// `name` names the register in its failures.
int reportOverdue(const RegisterName& name, BookRegister& books, const OverdueQuery& query, ConsoleOutput& output);

}  // namespace desk
