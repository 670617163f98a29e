#include <optional>

#include "books/books.h"
#include "console/frame.h"

namespace desk {
namespace {

[[noreturn]] void reportNotOpened(Console& console) {
  console.writeLine("File is not opened");
  endRun(1);
}

// Nothing of a failed delete is left behind: the scratch file goes, and the
// data file was never touched.
[[noreturn]] void reportDeleteFailure(Console& console, File& temp) {
  (void)temp.close();
  (void)removeName(TEMP_FILE);
  console.writeLine("\n\t\t\tFacing issue while deleting record");
  endRun(1);
}

// A fresh TEMP_FILE with the data file's permission bits. Whatever stood under
// the name before (the leftover of an interrupted delete, or a symbolic link)
// is removed first, never followed.
Status createTempFile(File& data, File& temp) {
  unsigned permissionBits;
  Status status = data.permissionBits(permissionBits);
  if (status.ok()) status = removeName(TEMP_FILE);
  if (status.ok()) status = File::createNew(TEMP_FILE, permissionBits, temp);
  return status;
}

// Copies every record whose ID differs from `wanted` into `out`, in file
// order; `found` tells whether any was dropped. Without a wanted ID every
// record is kept. Bytes after the last whole record are not copied.
Status copyRecordsExcept(File& data, std::optional<std::uint32_t> wanted, SequentialWriter& out, bool& found) {
  RecordReader reader(data);
  RecordBytes bytes;
  found = false;
  for (;;) {
    bool more;
    Status status = reader.next(bytes, more);
    if (!status.ok() || !more) return status;
    if (decodeBookRecord(bytes).bookId == wanted) {
      found = true;
      continue;
    }
    status = out.append(bytes);
    if (!status.ok()) return status;
  }
}

// Puts the finished scratch file in the data file's place in one rename, so
// that there is never a moment without a data file.
Status replaceDataFile(SequentialWriter& out, File& temp) {
  Status status = out.finish();
  if (status.ok()) status = temp.sync();
  if (status.ok()) status = temp.close();
  if (status.ok()) status = renameOver(TEMP_FILE, LIBRARY_FILE);
  if (status.ok()) status = syncWorkingFolder();
  return status;
}

}  // namespace

void deleteBooks(Console& console) {
  std::int32_t wanted = 0;
  headMessage(console, "Delete Books Details");

  // The lock is held until the new file is in place, so no add or other
  // delete can slip in between the copy and the rename.
  File data;
  if (!openLockedDataFile(File::Access::ReadOnly, data).ok()) reportNotOpened(console);
  File temp;
  if (!createTempFile(data, temp).ok()) reportNotOpened(console);

  // The header passes through unchanged; bytes that a short file lacks are
  // written as zeros.
  SequentialWriter out(temp);
  HeaderBytes header;
  if (!readHeaderBytes(data, header).ok() || !out.append(header).ok()) reportDeleteFailure(console, temp);

  console.write("\n\t\t\tEnter Book ID NO. for delete:");
  ReadResult result = console.readNumber(wanted);
  if (result == ReadResult::EndOfInput) {
    (void)temp.close();
    (void)removeName(TEMP_FILE);
    endRunAtEndOfInput();
  }
  console.discardPendingInput();

  // Compared as 32-bit values, so -1 matches an ID stored with all bits set.
  // An entry that is not a number matches no record, not even one of ID 0.
  std::optional<std::uint32_t> wantedId;
  if (result == ReadResult::Taken) wantedId = static_cast<std::uint32_t>(wanted);
  bool found;
  if (!copyRecordsExcept(data, wantedId, out, found).ok() ||
      !replaceDataFile(out, temp).ok()) {
    reportDeleteFailure(console, temp);
  }
  (void)data.close();  // read-only, and already replaced: only the lock goes

  console.write(found ? "\n\t\t\tRecord deleted successfully....." : "\n\t\t\tRecord not found");
}

}  // namespace desk
