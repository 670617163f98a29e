#include <cstring>

#include "books/book_details.h"
#include "books/books.h"
#include "console/frame.h"

namespace desk {
namespace {

// Search's report stands on a fresh line, indented as its prompt.
constexpr std::string_view kNotOpenedLead = "\n\t\t\t";

[[noreturn]] void reportReadFailure(Console& console, File& file) {
  (void)file.close();  // the read failure is what gets reported
  console.writeLine("\n\t\t\tFacing issue while reading file");
  endRun(1);
}

}  // namespace

void searchBooks(Console& console) {
  TextField<kNameSize> wanted{};
  // Tried before the frame is drawn, so a failure shows under the menu, and
  // opened only once the name is in: no file stays open while the operator
  // types.
  if (!checkDataFile(File::Access::ReadOnly).ok()) endRunFileNotOpened(console, kNotOpenedLead);
  headMessage(console, "SEARCH BOOKS");
  console.write("\n\n\t\t\tEnter Book Name to search:");
  console.discardPendingInput();
  if (console.readLine(wanted) == ReadResult::EndOfInput) endRunAtEndOfInput();

  // Exact, byte for byte, line break included; the first match ends the
  // scan. Each name is compared where it lies in the read buffer.
  const std::string_view wantedName = fieldText(wanted);
  File file;
  if (!openDataFile(File::Access::ReadOnly, file).ok()) endRunFileNotOpened(console, kNotOpenedLead);
  RecordReader reader(file);
  RecordBytes match;
  bool found = false;
  while (!found) {
    std::span<const unsigned char> block;
    if (!reader.nextRecords(block).ok()) reportReadFailure(console, file);
    if (block.empty()) break;
    for (std::size_t at = 0; at < block.size(); at += RECORD_SIZE) {
      if (RecordView(&block[at]).bookNameIs(wantedName)) {
        std::memcpy(match.data(), &block[at], RECORD_SIZE);
        found = true;
        break;
      }
    }
  }
  if (found) {
    console.write("\n");
    writeBookDetails(console, RecordView(match.data()));
  } else {
    console.write("\n\t\t\tNo Record");
  }
  if (!file.close().ok()) reportReadFailure(console, file);

  // No discard here: the rest of a search line too long for its field is
  // taken by this read, and what follows it goes to the menu.
  console.write("\n\n\n\t\t\tPress any key to go to main menu.....");
  if (console.readCharacter() == ReadResult::EndOfInput) endRunAtEndOfInput();
}

}  // namespace desk
