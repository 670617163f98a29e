#include <string_view>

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

constexpr std::string_view kCountLabel = "\n\t\t\tBook Count = ";
constexpr std::size_t kRecordTextMaxSize = kCountLabel.size() + 20 + 2 + kBookDetailsMaxSize + 2;

// The listing is formatted into one buffer and handed to the console in
// pieces of 64 KiB, the most that the console collects before it writes.
class Listing {
 public:
  explicit Listing(Console& console) : console_(console) {}

  void add(std::uint64_t count, RecordView record) {
    if (used_ >= kHandOverAt) flush();
    char* out = text_ + used_;
    out = putText(out, kCountLabel);
    out = putNumber(out, count);
    out = putText(out, "\n\n");
    out = formatBookDetails(out, record);
    out = putText(out, "\n\n");
    used_ = static_cast<std::size_t>(out - text_);
  }

  void flush() {
    console_.write(std::string_view(text_, used_));
    used_ = 0;
  }

 private:
  static constexpr std::size_t kHandOverAt = 64 * 1024;
  Console& console_;
  char text_[kHandOverAt + kRecordTextMaxSize];
  std::size_t used_ = 0;
};

}  // namespace

void viewBooks(Console& console) {
  std::uint64_t count = 1;
  headMessage(console, "VIEW BOOKS DETAILS");
  File file;
  if (!openDataFile(File::Access::ReadOnly, file).ok()) endRunFileNotOpened(console);
  RecordReader reader(file);
  Listing listing(console);
  for (;;) {
    std::span<const unsigned char> block;
    if (!reader.nextRecords(block).ok()) {
      listing.flush();  // what was read before the failure is shown
      reportReadFailure(console, file);
    }
    if (block.empty()) break;
    for (std::size_t at = 0; at < block.size(); at += RECORD_SIZE) listing.add(count++, RecordView(&block[at]));
  }
  listing.flush();
  if (!file.close().ok()) reportReadFailure(console, file);
  if (count == 1) console.write("\n\t\t\tNo Record");

  // A fresh line is waited for, and only its first character taken: the rest
  // is the menu's next choice.
  console.write("\n\n\t\t\tPress any key to go to main menu.....");
  console.discardPendingInput();
  if (console.readCharacter() == ReadResult::EndOfInput) endRunAtEndOfInput();
}

}  // namespace desk
