/*
 * Copies a typed date's three numbers into an IssueDate, unchecked.
 */
#include "books/books.h"

namespace desk {

IssueDate issueDateFrom(const DateFields& typed) {
  return IssueDate{.year = typed.year, .month = typed.month, .day = typed.day};
}

}  // namespace desk
