/*
 * Words the closing messages of an overdue report: the count line goes back to the caller to
 * write, the left-out line straight to the standard error.
 */
#include "lending_register/overdue_rule.h"

#include "lending_register/csv_row.h"
#include "lending_register/register_output.h"

namespace desk {

std::string countLine(const OverdueQuery& query, std::uint64_t count) {
  // Room for three numbers and two separators; the returned end gives the length.
  char date[3 * kSignedDigits + 2];
  char* end = putIssueDate(date, query.today);
  return "Overdue on " + std::string(date, static_cast<std::size_t>(end - date)) + " (out more than " +
         std::to_string(query.days) + (query.days == 1 ? " day): " : " days): ") + std::to_string(count) + "\n";
}

void reportLeftOut(const ListedRecords& leftOut) {
  if (leftOut.count == 0) return;
  reportError("records left out, with a date that Add would refuse: " + std::to_string(leftOut.count) + " (" +
              recordsListed(leftOut.first, leftOut.count) + ")");
}

}  // namespace desk
