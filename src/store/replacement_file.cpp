#include "store/replacement_file.h"

#include <array>

#include "console/terminal.h"

namespace desk {
namespace {

// Copies the bytes of `from` from `offset` to its end into `out`.
Status copyBytesFrom(File& from, std::uint64_t offset, SequentialWriter& out) {
  std::array<unsigned char, 64 * 1024> chunk;
  for (;;) {
    std::size_t got;
    Status status = from.readAt(offset, chunk.data(), chunk.size(), got);
    if (!status.ok() || got == 0) return status;
    status = out.append(std::span<const unsigned char>(chunk.data(), got));
    if (!status.ok()) return status;
    offset += got;
  }
}

}  // namespace

Status createTempFile(File& data, File& temp) {
  unsigned permissionBits;
  Status status = data.permissionBits(permissionBits);
  if (!status.ok()) return status;
  removeOnSignal(TEMP_FILE);
  status = removeName(TEMP_FILE);
  if (status.ok()) status = File::createNew(TEMP_FILE, permissionBits, temp);
  if (!status.ok()) removeOnSignal(nullptr);
  return status;
}

void discardTempFile(File& temp) {
  (void)temp.close();
  (void)removeName(TEMP_FILE);
  // Removed: from now on the name may be another program's.
  removeOnSignal(nullptr);
}

Status replaceDataFile(SequentialWriter& out, File& temp) {
  Status status = out.finish();
  if (status.ok()) status = temp.sync();
  if (status.ok()) status = temp.close();
  if (status.ok()) {
    // Once renamed, the name may be another program's; a finished copy left
    // by a signal just before the rename is replaced by the next run.
    removeOnSignal(nullptr);
    status = renameOver(TEMP_FILE, LIBRARY_FILE);
  }
  return status;
}

Status replaceHeader(File& data, const HeaderBytes& header) {
  File temp;
  Status status = createTempFile(data, temp);
  if (!status.ok()) return status;
  SequentialWriter out(temp);
  status = out.append(header);
  if (status.ok()) status = copyBytesFrom(data, HEADER_SIZE, out);
  // Copied: from now on the data file is held only for its lock, which must
  // not keep the rename from replacing it.
  if (status.ok()) status = data.releaseForReplace();
  if (status.ok()) status = replaceDataFile(out, temp);
  if (!status.ok()) {
    discardTempFile(temp);
    return status;
  }
  return syncWorkingFolder();
}

}  // namespace desk
