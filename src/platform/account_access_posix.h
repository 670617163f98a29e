// What another account could do to a file by itself, judged from the file's
// owner, group and permission bits as the system judges an open. The data
// file's store uses it where a name in the folder may have been planted by
// another account that may write the folder: a file or a link under one of
// the desk's names is trusted only as far as its maker could have reached
// the register directly.
//
// Root may read and write everything. An account's groups are its primary
// group and those the group database lists for it; an account the user
// database does not know has none beyond what the file's owner bits say.
// Access control lists are not looked at: the bits are what both the desks
// and their copies on a stick carry.
//
// POSIX only; the Windows seam has no such names to judge.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace desk {

// Whether `account` may open `file` for reading and for writing.
bool accountMayRead(uid_t account, const struct stat& file);
bool accountMayWrite(uid_t account, const struct stat& file);

// Whether every account that may write `file` (its owner, who may change
// its bits, and those its bits let in) may write `dataFile` too, so that
// writing `file` lets no account do what it could not do to the register
// itself.
bool writableOnlyByWritersOf(const struct stat& file, const struct stat& dataFile);

}  // namespace desk
