#include "screens/book_details.h"
#include "screens/books.h"
#include "screens/frame.h"

namespace desk {

void searchBooks(Console& console, BookRegister& books) {
  TextField<kNameSize> wanted{};
  // Tried before the frame is drawn, so a failure shows under the menu on a
  // fresh indented line, and read only once the name is in: nothing stays
  // open while the operator types.
  if (!books.opens(BookRegister::Purpose::Reading).ok()) endRunFileNotOpened(console, kIndentedLine);
  headMessage(console, "SEARCH BOOKS");
  console.write("\n\n\t\t\tEnter Book Name to search:");
  console.discardPendingInput();
  if (console.readLine(wanted) == ReadResult::EndOfInput) endRunAtEndOfInput();

  // Exact, byte for byte, line break included; the first match is shown.
  std::optional<RecordBytes> match;
  const RegisterOutcome outcome = books.findFirstRecordNamed(fieldText(wanted), match);
  if (outcome.kind == RegisterOutcome::Kind::NotOpened) endRunFileNotOpened(console, kIndentedLine);
  if (!outcome.ok()) endRunFacingIssue(console, "reading file");
  if (match) {
    console.write("\n");
    writeBookDetails(console, RecordView(match->data()));
  } else {
    console.write("\n\t\t\tNo Record");
  }

  // No discard here: the rest of a search line too long for its field is
  // taken by this read, and what follows it goes to the menu.
  console.write("\n\n\n\t\t\tPress any key to go to main menu.....");
  if (console.readCharacter() == ReadResult::EndOfInput) endRunAtEndOfInput();
}

}  // namespace desk
