#include <string_view>

#include "screens/book_details.h"
#include "screens/books.h"
#include "screens/frame.h"

namespace desk {
namespace {

constexpr std::string_view kCountLabel = "\n\t\t\tBook Count = ";
constexpr std::size_t kRecordTextMaxSize = kCountLabel.size() + 20 + 2 + kBookDetailsMaxSize + 2;
static_assert(kRecordTextMaxSize <= OutputBuffer::kPieceMaxSize);

// One record of the listing, formatted straight into the screen's buffer.
void listRecord(Console& console, std::uint64_t count, RecordView record) {
  char* out = console.room();
  out = putText(out, kCountLabel);
  out = putNumber(out, count);
  out = putText(out, "\n\n");
  out = formatBookDetails(out, record);
  out = putText(out, "\n\n");
  console.filledTo(out);
}

}  // namespace

void viewBooks(Console& console, BookRegister& books) {
  std::uint64_t count = 1;
  headMessage(console, "VIEW BOOKS DETAILS");
  // What was read before a failure stays shown, above the report.
  const RegisterOutcome outcome = books.forEachRecord([&](const RecordBlock& block) {
    for (RecordView record : block) listRecord(console, count++, record);
    return true;
  });
  if (outcome.kind == RegisterOutcome::Kind::NotOpened) endRunFileNotOpened(console);
  if (!outcome.ok()) endRunFacingIssue(console, "reading file", {});
  if (count == 1) console.write("\n\t\t\tNo Record");

  // A fresh line is waited for, and only its first character taken: the rest
  // is the menu's next choice.
  console.write("\n\n\t\t\tPress any key to go to main menu.....");
  console.discardPendingInput();
  if (console.readCharacter() == ReadResult::EndOfInput) endRunAtEndOfInput();
}

}  // namespace desk
