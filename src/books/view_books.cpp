#include <string>

#include "books/book_details.h"
#include "books/books.h"
#include "console/frame.h"

namespace desk {
namespace {

[[noreturn]] void reportReadFailure(Console& console, File& file) {
  (void)file.close();  // the read failure is what gets reported
  console.writeLine("Facing issue while reading file");
  endRun(1);
}

void writeRecord(Console& console, std::uint64_t count, const BookRecord& record) {
  console.write("\n\t\t\tBook Count = " + std::to_string(count) + "\n\n");
  writeBookDetails(console, record);
  console.write("\n\n");
}

}  // namespace

void viewBooks(Console& console) {
  std::uint64_t count = 1;
  headMessage(console, "VIEW BOOKS DETAILS");
  File file;
  if (!File::open(LIBRARY_FILE, File::Access::ReadOnly, file).ok()) {
    console.writeLine("File is not opened");
    endRun(1);
  }
  RecordReader reader(file);
  RecordBytes bytes;
  for (bool found = true;;) {
    if (!reader.next(bytes, found).ok()) reportReadFailure(console, file);
    if (!found) break;
    writeRecord(console, count++, decodeBookRecord(bytes));
  }
  if (!file.close().ok()) reportReadFailure(console, file);
  if (count == 1) console.write("\n\t\t\tNo Record");

  // A fresh line is waited for, and only its first character taken: the rest
  // is the menu's next choice.
  console.write("\n\n\t\t\tPress any key to go to main menu.....");
  console.discardPendingInput();
  if (console.readCharacter() == ReadResult::EndOfInput) endRunAtEndOfInput();
}

}  // namespace desk
