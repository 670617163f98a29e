/*
 * Formats a record by threading one write position through each put call, every piece starting
 * where the last ended; the console version runs the same formatter over a stack buffer.
 */
#include "screens/book_details.h"

#include "base/shown_text.h"

namespace desk {

char* formatBookDetails(char* out, RecordView record) {
  using namespace detailText;
  out = putText(out, kId);
  out = putNumber(out, record.bookId());
  *out++ = '\n';
  out = putText(out, kName);
  out = putShownName(out, record.bookName());
  out = putText(out, kAuthor);
  out = putShownName(out, record.authorName());
  const IssueDate date = record.issueDate();
  // The two slashes and the closing parenthesis are the final 3 in kBookDetailsMaxSize; text added
  // here must be counted there.
  out = putText(out, kDate);
  out = putNumber(out, date.day);
  *out++ = '/';
  out = putNumber(out, date.month);
  *out++ = '/';
  out = putNumber(out, date.year);
  *out++ = ')';
  return out;
}

void writeBookDetails(Console& console, RecordView record) {
  char text[kBookDetailsMaxSize];
  char* end = formatBookDetails(text, record);
  // The formatter adds no NUL, so the length comes from the returned end.
  console.write(std::string_view(text, static_cast<std::size_t>(end - text)));
}

}  // namespace desk
