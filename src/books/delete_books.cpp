#include <optional>

#include "books/books.h"
#include "console/frame.h"
#include "store/replacement_file.h"

namespace desk {
namespace {

[[noreturn]] void reportDeleteFailure(Console& console) {
  console.writeLine("\n\t\t\tFacing issue while deleting record");
  endRun(1);
}

// Nothing of a failed delete is left behind: the scratch file goes, and the
// data file was never touched.
[[noreturn]] void abandonDelete(Console& console, File& temp) {
  discardTempFile(temp);
  reportDeleteFailure(console);
}

// Copies every record whose ID differs from `wanted` into `out`, in file
// order; `found` tells whether any was dropped. Without a wanted ID every
// record is kept. Bytes after the last whole record are not copied. Each run
// of kept records goes to the writer in one piece, straight from the read
// buffer.
Status copyRecordsExcept(File& data, std::optional<std::uint32_t> wanted, SequentialWriter& out, bool& found) {
  RecordReader reader(data);
  found = false;
  for (;;) {
    std::span<const unsigned char> block;
    Status status = reader.nextRecords(block);
    if (!status.ok() || block.empty()) return status;
    std::size_t runStart = 0;
    for (std::size_t at = 0; wanted && at < block.size(); at += RECORD_SIZE) {
      if (RecordView(&block[at]).bookId() != *wanted) continue;
      found = true;
      status = out.append(block.subspan(runStart, at - runStart));
      if (!status.ok()) return status;
      runStart = at + RECORD_SIZE;
    }
    status = out.append(block.subspan(runStart));
    if (!status.ok()) return status;
  }
}

// Something under TEMP_FILE that the delete may not remove: a folder, or
// another account's file where the folder does not let this one remove it.
// Said in words of its own rather than as a file not opened, since the data
// file is there and fine.
[[noreturn]] void endRunTempFileInTheWay(Console& console) {
  NameInfo standing;
  std::string_view text;
  if (lookAtName(TEMP_FILE, standing).ok()) {
    if (standing.kind == NameInfo::Kind::Folder) {
      text = "\n\t\t\tA folder named tmp.bin stands in the way of the delete.";
    } else if (standing.kind != NameInfo::Kind::Nothing && !standing.ownedByThisAccount) {
      text = "\n\t\t\ttmp.bin is another account's and stands in the way of the delete.";
    }
  }
  if (text.empty()) endRunFileNotOpened(console);
  console.writeLine(text);
  endRun(1);
}

}  // namespace

void deleteBooks(Console& console) {
  std::uint32_t wanted = 0;
  headMessage(console, "Delete Books Details");

  // Tried before the prompt, so that a missing file is reported at once;
  // opened and locked only once the ID is in, so that no other window waits
  // while this one is typing.
  if (!checkDataFile(File::Access::ReadOnly).ok()) endRunFileNotOpened(console);

  // Read as Add reads it, so the ID typed at Add, the same digits typed here
  // and the ID that View shows all name the same records. Add clamps a
  // number that no ID can hold; here such a number names no record, rather
  // than the records of the largest ID.
  console.write("\n\t\t\tEnter Book ID NO. for delete:");
  bool fitsAnId = true;
  ReadResult result = console.readNumber(wanted, fitsAnId);
  if (result == ReadResult::EndOfInput) endRunAtEndOfInput();
  console.discardPendingInput();

  // All of the screen is shown before any wait for the lock. The lock is
  // held until the new file is in place, so no add, update or other delete
  // can slip in between the copy and the rename.
  if (!console.flush()) endRun(1);
  File data;
  if (!lockDataFile(File::Access::ReadOnly, data, lockWaitNotice(console)).ok()) endRunFileNotOpened(console);
  File temp;
  if (!createTempFile(data, temp).ok()) endRunTempFileInTheWay(console);

  // The header passes through unchanged; bytes that a short file lacks are
  // written as zeros.
  SequentialWriter out(temp);
  HeaderBytes header;
  if (!readHeaderBytes(data, header).ok() || !out.append(header).ok()) abandonDelete(console, temp);

  // An entry that is not a number, or not an ID, matches no record, not even
  // one of ID 0.
  std::optional<std::uint32_t> wantedId;
  if (result == ReadResult::Taken && fitsAnId) wantedId = wanted;
  bool found;
  // Once copied, the data file is only held for its lock, which must not
  // keep the rename from replacing it.
  if (!copyRecordsExcept(data, wantedId, out, found).ok() || !data.releaseForReplace().ok() ||
      !replaceDataFile(out, temp).ok()) {
    abandonDelete(console, temp);
  }
  if (!syncWorkingFolder().ok()) reportDeleteFailure(console);
  (void)data.close();  // read-only, and already replaced: only the lock goes

  console.write(found ? "\n\t\t\tRecord deleted successfully....." : "\n\t\t\tRecord not found");
}

}  // namespace desk
