#include <optional>
#include <string_view>

#include "screens/books.h"
#include "screens/frame.h"

namespace desk {
namespace {

// A delete that cannot be made although the register opens, in words of
// its own: the operator can do something about it.
[[noreturn]] void endRunNotDeleted(Console& console, std::string_view why) {
  console.writeLine(why);
  endRun(1);
}

constexpr char kFolderNotWritable[] = "\n\t\t\tThe data file's folder cannot be written, so no record can be deleted.";

}  // namespace

void deleteBooks(Console& console, BookRegister& books) {
  std::uint32_t wanted = 0;
  headMessage(console, "Delete Books Details");

  // Tried before the prompt, so that a missing register, or one that this
  // desk may not change, is reported at once; changed only once the ID is in (book_register.h, design note 1).
  const RegisterOutcome opened = books.opens(BookRegister::Purpose::Deleting);
  if (opened.kind == RegisterOutcome::Kind::FolderNotWritable) endRunNotDeleted(console, kFolderNotWritable);
  if (!opened.ok()) endRunFileNotOpened(console);

  // Read as Add reads it, so the ID typed at Add, the same digits typed here
  // and the ID that View shows all name the same records. Add clamps a
  // number that no ID can hold; here such a number names no record, rather
  // than the records of the largest ID.
  console.write("\n\t\t\tEnter Book ID NO. for delete:");
  bool fitsAnId = true;
  ReadResult result = console.readNumber(wanted, fitsAnId);
  if (result == ReadResult::EndOfInput) endRunAtEndOfInput();
  console.discardPendingInput();

  // An entry that is not a number, or not an ID, matches no record, not even
  // one of ID 0.
  std::optional<std::uint32_t> wantedId;
  if (result == ReadResult::Taken && fitsAnId) wantedId = wanted;

  // All of the screen is shown before any wait for another window.
  if (!console.flush()) endRun(1);
  bool found = false;
  const RegisterOutcome outcome = books.deleteRecordsWithId(wantedId, found, waitNotice(console));
  switch (outcome.kind) {
    case RegisterOutcome::Kind::Done:
      break;
    case RegisterOutcome::Kind::NotOpened:
    case RegisterOutcome::Kind::ReadFailed:
      endRunFileNotOpened(console);
    case RegisterOutcome::Kind::WriteFailed:
      endRunFacingIssue(console, "deleting record");
    // Said in words of their own rather than as a file not opened, since the
    // data file is there and fine.
    case RegisterOutcome::Kind::Obstructed:
      endRunNotDeleted(console, outcome.obstruction.by == Obstruction::By::Folder
                                    ? "\n\t\t\tA folder named " + outcome.obstruction.name +
                                          " stands in the way of the delete."
                                    : "\n\t\t\t" + outcome.obstruction.name +
                                          " is another account's and stands in the way of the delete.");
    case RegisterOutcome::Kind::FolderNotWritable:
      endRunNotDeleted(console, kFolderNotWritable);
    case RegisterOutcome::Kind::AccessNotKept:
      endRunNotDeleted(console,
                       "\n\t\t\tThe data file's group and permissions cannot be kept, so no record was deleted.");
  }
  console.write(found ? "\n\t\t\tRecord deleted successfully....." : "\n\t\t\tRecord not found");
}

}  // namespace desk
