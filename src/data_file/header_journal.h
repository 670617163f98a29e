// The new header written over the old one in place, guarded by a rollback
// journal, so that the records are never copied and a cut write or a kill
// leaves the old login or the new one, never a mix of the two.
//
// Journal file format. The journal is part of the data file's format: every
// desk that works on the folder looks for it, under kJournalFile
// ("MorvantquistLibBookS.bin.journal") beside the data file. It exists only
// while an update writes the header, or after an update was cut short.
// Exactly 116 bytes, integers little-endian:
//
//   offset  size  content
//        0     8  "LDJRNL01", which marks the file as a journal of this format
//        8    50  the header before the update: the data file's first 50
//                 bytes, zeros for those that a shorter file lacked
//       58    50  the header that the update writes
//      108     4  how many of the old header's bytes the data file held (0 to 50)
//      112     4  CRC-32 (the polynomial and form of zlib's crc32) of bytes 0 to 111
//
// A journal of any other length, mark or check value was cut short or
// damaged before the header was touched (the header is written only once the
// journal is synced), and is removed unused. A journal belongs to the data
// file whose header holds, byte by byte, either the old or the new header's
// byte: that is all a cut write can leave. One that does not belong (the
// data file was replaced by hand meanwhile, say) is removed unused too, so
// that no old login is ever put over another desk's header. So is one that
// an account which may not write the data file could have written (its
// owner may not, or its bits let such an account in): whoever may write
// the folder may make a file of this name, and only a journal whose every
// writer could have written its old header into the data file directly is
// trusted to hold it. A desk's own journal is writable by its owner alone.
//
// Calling sequence, with the data file opened for writing and locked
// (lockDataFile), the lock held throughout:
//
//   if (!writeHeaderInPlace(data, newHeader).ok()) ...   // old or new header, see below
//
// and, once at start-up under the same lock (data_file/leftovers.h):
//
//   if (!undoInterruptedUpdate(data, true).ok()) ...     // the header cannot be trusted
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "data_file/library_file.h"

namespace desk {

inline constexpr std::size_t kJournalSize = 116;
using JournalBytes = std::array<unsigned char, kJournalSize>;

struct HeaderJournal {
  HeaderBytes oldHeader{};
  HeaderBytes newHeader{};
  std::size_t oldBytesInFile = 0;  // 0 to HEADER_SIZE
};

JournalBytes encodeHeaderJournal(const HeaderJournal& journal);

// False for bytes that are not a whole journal: cut short, too long, another
// mark, a check value that does not match, or an old length past 50.
bool decodeHeaderJournal(std::span<const unsigned char> bytes, HeaderJournal& out);

// True when each byte of `header` is the old or the new header's byte at
// that place.
bool journalBelongsTo(const HeaderJournal& journal, const HeaderBytes& header);

// Writes `header` over the data file's first 50 bytes and syncs it; the
// bytes after it are never touched (a shorter file becomes 50 bytes long).
// A journal left by an update cut short is undone first. Then the journal
// is written, synced and its name made durable; the header is written and
// synced; the journal is removed and the folder synced.
//
// In a folder where this account may create no file (a read-only folder),
// no journal can be made, and the header is written and synced alone: a cut
// write there can leave a mixed header (docs/reliability.md).
//
// On failure the data file holds the old header, as far as the disk lets it
// be put back; where even that fails, the journal is left for the next
// start to undo. Only a failed sync of the folder after the journal's
// removal leaves the new header and reports a failure.
Status writeHeaderInPlace(File& data, const HeaderBytes& header);

// Undoes an update cut short: a whole journal that belongs to the data file
// has its old header (and a short file's old length) put back and synced,
// then the journal is removed. A journal that is not whole, does not
// belong, or may have been written by an account that may not write the
// data file is removed unused where it can be (another account's in a
// sticky folder stays), and the header is left as it is; so is anything
// under the name that is no regular file (a FIFO, a device), unread; a
// trusted journal this account may not read is a failure. Success also
// when there is no journal, or when
// the header is whole and only the journal's removal failed (it is undone
// again, harmlessly, next time).
//
// `mayWrite` false (a data file this account may only read) changes
// nothing: success unless a journal that belongs shows a mixed header.
// Failure: the header may be a mix of two logins and must not be trusted.
Status undoInterruptedUpdate(File& data, bool mayWrite);

}  // namespace desk
