#include "data_file/header_journal.h"

#include <algorithm>
#include <cstring>

namespace desk {
namespace {

constexpr char kMark[] = "LDJRNL01";
constexpr std::size_t kMarkSize = 8;
constexpr std::size_t kOldHeaderAt = 8;
constexpr std::size_t kNewHeaderAt = kOldHeaderAt + HEADER_SIZE;
constexpr std::size_t kOldBytesAt = kNewHeaderAt + HEADER_SIZE;
constexpr std::size_t kCheckAt = kOldBytesAt + 4;
static_assert(sizeof kMark - 1 == kMarkSize);
static_assert(kCheckAt + 4 == kJournalSize);

// CRC-32 as zlib computes it (reflected polynomial 0xEDB88320, all ones in
// and out). Bit by bit: it runs over 112 bytes once per update.
std::uint32_t crc32Of(std::span<const unsigned char> bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

bool sameHeader(const HeaderBytes& a, const HeaderBytes& b) { return a == b; }

// Writes the old header back over a cut or finished update and syncs it; a
// data file that held fewer than 50 bytes, and has had nothing appended
// since, gets its old length back.
Status putOldHeaderBack(File& data, const HeaderJournal& journal) {
  std::uint64_t size;
  Status status = data.size(size);
  if (status.ok()) status = data.writeAt(0, journal.oldHeader.data(), HEADER_SIZE);
  if (status.ok() && size <= HEADER_SIZE && journal.oldBytesInFile < HEADER_SIZE) {
    status = data.truncate(journal.oldBytesInFile);
  }
  if (status.ok()) status = data.sync();
  return status;
}

// Removes the journal's name and makes that durable.
Status removeJournal() {
  Status status = removeName(kJournalFile);
  if (status.ok()) status = syncWorkingFolder();
  return status;
}

// Writes, syncs and closes the journal, and makes its name durable, so that
// a crash from here on finds it. `made` false, with success, where this
// account may create no file in the folder.
Status writeJournal(File& data, const HeaderJournal& journal, bool& made) {
  made = false;
  unsigned permissionBits;
  Status status = data.permissionBits(permissionBits);
  if (!status.ok()) return status;
  File file;
  // Readable by whoever may read the data file, writable by this account
  // alone, so that every desk trusts it (judgeJournal); the owner's bits are
  // always there, so that no read-only file is left to remove.
  status = File::createNew(kJournalFile, (permissionBits & 0444u) | 0600u, file);
  if (status.kind() == Status::Kind::AccessDenied) return Status::success();
  if (!status.ok()) return status;
  const JournalBytes bytes = encodeHeaderJournal(journal);
  status = file.writeAt(0, bytes.data(), bytes.size());
  if (status.ok()) status = file.sync();
  Status closed = file.close();
  if (status.ok()) status = closed;
  if (status.ok()) status = syncWorkingFolder();
  if (!status.ok()) {
    // The header is untouched: the journal, whole or not, is of no use.
    (void)removeName(kJournalFile);
    return status;
  }
  made = true;
  return Status::success();
}

// Whether the journal may be trusted to hold headers of the data file:
// every account that may write it may write the data file too, so that it
// could have written the old header there directly. An account that may
// only read the register, or not even that, gains nothing by writing one.
// A journal this account may not read is judged the same way, opened only
// to be looked at: one that is trusted stays unread, and the header with it.
Status judgeJournal(File& data, File& journal, Status opened, bool& trusted) {
  trusted = false;
  if (opened.kind() == Status::Kind::AccessDenied) {
    File lookedAt;
    if (!File::openToLookAt(kJournalFile, lookedAt).ok()) return opened;
    Status status = lookedAt.mayBeWrittenOnlyByWritersOf(data, trusted);
    (void)lookedAt.close();  // looked at only
    if (!status.ok()) return status;
    return trusted ? opened : Status::success();
  }
  if (!opened.ok()) return opened;
  return journal.mayBeWrittenOnlyByWritersOf(data, trusted);
}

}  // namespace

JournalBytes encodeHeaderJournal(const HeaderJournal& journal) {
  JournalBytes bytes{};
  std::memcpy(bytes.data(), kMark, kMarkSize);
  std::memcpy(&bytes[kOldHeaderAt], journal.oldHeader.data(), HEADER_SIZE);
  std::memcpy(&bytes[kNewHeaderAt], journal.newHeader.data(), HEADER_SIZE);
  putU32(&bytes[kOldBytesAt], static_cast<std::uint32_t>(journal.oldBytesInFile));
  putU32(&bytes[kCheckAt], crc32Of(std::span<const unsigned char>(bytes.data(), kCheckAt)));
  return bytes;
}

bool decodeHeaderJournal(std::span<const unsigned char> bytes, HeaderJournal& out) {
  if (bytes.size() != kJournalSize) return false;
  if (std::memcmp(bytes.data(), kMark, kMarkSize) != 0) return false;
  if (getU32(&bytes[kCheckAt]) != crc32Of(bytes.first(kCheckAt))) return false;
  const std::uint32_t oldBytes = getU32(&bytes[kOldBytesAt]);
  if (oldBytes > HEADER_SIZE) return false;
  std::memcpy(out.oldHeader.data(), &bytes[kOldHeaderAt], HEADER_SIZE);
  std::memcpy(out.newHeader.data(), &bytes[kNewHeaderAt], HEADER_SIZE);
  out.oldBytesInFile = oldBytes;
  return true;
}

bool journalBelongsTo(const HeaderJournal& journal, const HeaderBytes& header) {
  for (std::size_t i = 0; i < HEADER_SIZE; ++i) {
    if (header[i] != journal.oldHeader[i] && header[i] != journal.newHeader[i]) return false;
  }
  return true;
}

Status undoInterruptedUpdate(File& data, bool mayWrite) {
  if (!nameExists(kJournalFile)) return Status::success();
  File file;
  Status status = File::open(kJournalFile, File::Access::ReadOnly, file);
  // What is no regular file (a folder, a FIFO, a device, a dangling or
  // circular link) is no journal: no update ever made it, and the header is
  // untouched. It is removed where it can be, so that the next update can
  // make its own.
  const bool noFile = status.kind() == Status::Kind::NotFound || status.kind() == Status::Kind::IsAFolder ||
                      status.kind() == Status::Kind::TooManyLinks ||
                      status.kind() == Status::Kind::NotARegularFile;
  if (noFile) {
    if (mayWrite) (void)removeName(kJournalFile);
    return Status::success();
  }
  bool trusted;
  status = judgeJournal(data, file, status, trusted);
  if (!status.ok()) return status;
  if (!trusted) {
    // Planted, or open to accounts that may not write the register: the
    // header is judged on its own, as at a start without a journal. It is
    // removed where this account may remove it; where it may not (another
    // account's, in a sticky folder), it stays, unused.
    (void)file.close();
    if (mayWrite) (void)removeName(kJournalFile);
    return Status::success();
  }
  // One byte more than a journal holds, to tell a longer file from a whole one.
  std::array<unsigned char, kJournalSize + 1> bytes;
  std::size_t got;
  status = file.readAt(0, bytes.data(), bytes.size(), got);
  (void)file.close();  // read only: closing it loses nothing
  if (!status.ok()) return status;

  HeaderJournal journal;
  bool applies = decodeHeaderJournal(std::span<const unsigned char>(bytes.data(), got), journal);
  if (applies) {
    HeaderBytes header;
    status = readHeaderBytes(data, header);
    if (!status.ok()) return status;
    applies = journalBelongsTo(journal, header);
    if (applies && !mayWrite) {
      if (sameHeader(header, journal.oldHeader) || sameHeader(header, journal.newHeader)) return Status::success();
      return Status::failure(Status::Kind::Other, "undo the update of", LIBRARY_FILE,
                             "the header is cut, and this account may not put it back", 0);
    }
  }
  if (!mayWrite) return Status::success();
  if (applies) {
    status = putOldHeaderBack(data, journal);
    if (!status.ok()) return status;
  }
  // The header is whole now; a journal that stays is undone again next time.
  (void)removeJournal();
  return Status::success();
}

Status writeHeaderInPlace(File& data, const HeaderBytes& header) {
  Status status = undoInterruptedUpdate(data, true);
  if (!status.ok()) return status;
  HeaderJournal journal;
  journal.newHeader = header;
  status = readHeaderBytes(data, journal.oldHeader, journal.oldBytesInFile);
  if (!status.ok()) return status;
  bool journalled;
  status = writeJournal(data, journal, journalled);
  if (!status.ok()) return status;

  status = data.writeAt(0, header.data(), HEADER_SIZE);
  if (status.ok()) status = data.sync();
  // Until its removal the journal undoes the update, so it is removed only
  // once the new header is on disk; a removal that fails is undone here.
  if (status.ok() && journalled) status = removeName(kJournalFile);
  if (!status.ok()) {
    // Without a journal this is all there is: the old header written back
    // while the program still runs.
    if (putOldHeaderBack(data, journal).ok() && journalled) (void)removeJournal();
    return status;
  }
  if (journalled) status = syncWorkingFolder();
  return status;
}

}  // namespace desk
