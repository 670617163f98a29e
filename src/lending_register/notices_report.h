// lending-register notices: the overdue issues grouped by student, a page
// to hand to each.
//
// Which issues are overdue is overdue's rule (overdue_rule.h), with its
// --days and --today; records whose date Add would refuse are left out and
// counted on the standard error as overdue counts them. Students come in
// the byte order of their names as stored; a student's issues oldest
// first, those of one date in register order.
//
// Text output, for a printer: one page per student with an overdue issue,
// pages split by a form feed (the byte 12) at the start of each page after
// the first, every line at most 79 columns:
//
//   Student: Paul
//
//   Days  Issued      Book ID  Book name                  Author
//     45  2026-11-10        7  Dune                       Frank Herbert
//
//   Overdue on 2026-12-25 (out more than 14 days): 1
//
// Days and IDs are right aligned as wide as the page's longest (at least
// their headings); the two names share what is left, and every name is
// shown as name_cell.h says (cut with "...", control bytes escaped).
// Nothing at all is written when no issue is overdue.
//
// CSV output (--csv): the header row
// "student,days_out,book_id,book_name,author,issue_date", then one row per
// overdue issue in the same order, each cell as export writes it
// (csv_row.h).
//
// Memory and walks: the first walk finds each student with an overdue
// issue and holds the issues themselves (the ID and the two names' text,
// packed in blocks that never move, and the day) while they take no more
// than kHeldBytes (64 MiB: some 1.5 million issues with names of 20
// bytes); then each student's are
// sorted by date and written, and the register is walked once. When they do
// not fit, they are let go, and each walk after the first gathers those of
// as many students, in name order, as fit (a student with more takes a walk
// of his own). A register that changed between two walks is a read
// failure, as for overdue.
#pragma once

#include "lending_register/overdue_report.h"
#include "lending_register/register_output.h"
#include "platform/terminal.h"
#include "register/book_register.h"

namespace desk {

// Returns the exit status: 0 when the notices were made, or 2 after a
// reported failure.
int reportNotices(const RegisterName& name, BookRegister& books, const OverdueQuery& query, ConsoleOutput& output);

}  // namespace desk
