// lending-register backup: a copy of the register as a data file that any
// desk opens, taken at one moment whatever the desks do meanwhile.
//
//   lending-register backup --to DIR [--keep N] [--file F | --database C]
//
// writes DIR/MorvantquistLibBookS-YYYYMMDD-HHMMSS.bin (the local time; a
// second backup of the same second is ...-HHMMSS-2.bin, then -3, and so on)
// and prints its path. The register is read by readAtOneMoment() (the data
// file under the desks' lock, a database in one transaction of repeatable
// read) and written as the data file's own bytes: the login, then the whole
// records in register order; a short header comes out as 50 bytes, zeros
// for what it lacked, and bytes after the last whole record are left out.
//
// The copy is written under the backup's name and ".new" in DIR, for its
// owner alone (the login's verifier is in it), synced, and renamed to its
// name only where that is free, then DIR is synced: a backup folder never
// holds a partial backup under a backup's name, nor a backup that a power
// cut could take back.
//
// --keep N then removes the oldest backups of DIR beyond the newest N:
// only names of the form above, oldest by the time in their name and then
// their number; no other file is looked at.
//
// The records copied are also checked as check judges them: a register
// that check would not call whole is still backed up as it is, and the
// check's report goes to the standard error after a line saying so, with
// status 1. A register that cannot be read, a backup that cannot be
// written, or an output that cannot be written gives status 2, and no
// backup is left.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lending_register/register_output.h"
#include "platform/terminal.h"
#include "register/book_register.h"

namespace desk {

struct BackupQuery {
  std::string folder;                  // --to DIR
  std::optional<std::uint32_t> keep;   // --keep N, at least 1
};

// Returns the exit status: 0 for a backup of a whole register, 1 for one
// of a damaged register, 2 after a reported failure.
int backupRegister(const RegisterName& name, BookRegister& books, const BackupQuery& query, ConsoleOutput& output);

}  // namespace desk
