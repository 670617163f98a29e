#include <string>

#include "screens/books.h"
#include "screens/frame.h"

namespace desk {
namespace {

// Asks until the line typed holds only letters, blanks and its line break.
void readName(Console& console, std::string_view prompt, TextField<kNameSize>& field) {
  for (;;) {
    console.write(prompt);
    console.discardPendingInput();
    field.fill('\0');
    if (console.readLine(field) == ReadResult::EndOfInput) endRunAtEndOfInput();
    if (isNameValid(fieldText(field))) return;
    console.write("\n\t\t\tName contain invalid character. Please enter again.");
  }
}

// The date as typed, day/month/year, in the record's own form: the one place
// where the console's fields and the record's meet.
IssueDate issueDateFrom(const DateFields& typed) {
  return IssueDate{.year = typed.year, .month = typed.month, .day = typed.day};
}

// Asks until the date typed is valid. An attempt that supplies fewer than
// three numbers keeps what the attempt before it left in the others.
IssueDate readIssueDate(Console& console) {
  DateFields typed;
  for (;;) {
    console.write("\n\t\t\tEnter date in format (day/month/year): ");
    if (console.readDate(typed) < 0) endRunAtEndOfInput();
    console.discardPendingInput();
    const IssueDate date = issueDateFrom(typed);
    if (isValidDate(date)) return date;
    console.writeLine("\n\t\t\tPlease enter a valid date.");
  }
}

}  // namespace

void addBook(Console& console, BookRegister& books) {
  BookRecord record;
  // The register is tried before the screen is drawn, so that a missing one
  // is reported under the menu; the record goes in only once every answer
  // is in (book_register.h, design note 1).
  if (!books.opens(BookRegister::Purpose::Adding).ok()) endRunFileNotOpened(console);
  headMessage(console, "ADD NEW BOOKS");
  console.write("\n\n\t\t\tENTER YOUR DETAILS BELOW:");
  console.writeLine("\n\t\t\t" + std::string(75, '-'));

  console.write("\n\t\t\tBook ID NO  = ");
  console.discardPendingInput();
  if (console.readNumber(record.bookId) == ReadResult::EndOfInput) endRunAtEndOfInput();
  readName(console, "\n\t\t\tBook Name  = ", record.bookName);
  readName(console, "\n\t\t\tAuthor Name  = ", record.authorName);
  readName(console, "\n\t\t\tStudent Name  = ", record.studentName);
  record.issueDate = readIssueDate(console);

  // All of the screen is shown before any wait for another window.
  if (!console.flush()) endRun(1);
  // The record is stored before the menu comes back.
  switch (books.appendRecord(record, waitNotice(console)).kind) {
    case RegisterOutcome::Kind::Done:
      return;
    case RegisterOutcome::Kind::WriteFailed:
      endRunFacingIssue(console, "writing file");
    default:
      endRunFileNotOpened(console);
  }
}

}  // namespace desk
