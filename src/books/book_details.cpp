/*
 * Writes one record to the console as labelled pieces in a fixed order, leaving the closing line
 * break to the caller.
 */
#include "books/book_details.h"

#include <string>

namespace desk {

void writeBookDetails(Console& console, const BookRecord& record) {
  console.write("\t\t\tBook id = " + std::to_string(record.bookId) + "\n");
  console.write("\t\t\tBook name = ");
  console.write(fieldText(record.bookName));
  console.write("\t\t\tBook authorName = ");
  console.write(fieldText(record.authorName));
  const IssueDate& date = record.issueDate;
  // Nothing is padded or checked here: day 5, month 3, year 2024 shows as (5/3/2024).
  console.write("\t\t\tBook issue date(day/month/year) =  (" + std::to_string(date.day) + "/" +
                std::to_string(date.month) + "/" + std::to_string(date.year) + ")");
}

}  // namespace desk
