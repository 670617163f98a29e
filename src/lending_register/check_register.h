// lending-register check: is the register whole?
//
// Reads the login and then every record, read-only and without a lock, and
// prints a short report on the standard output (for a data file; a
// database's report begins "Database: <connection string, password
// masked>" and ends "The register is whole." or "... is damaged."):
//
//   Data file: MorvantquistLibBookS.bin
//   Header: 50 bytes
//   Username field: holds text
//   Password field: verifier
//   Whole records: 3
//   Bytes after the last whole record: 0
//   Records with a text field without a NUL: 0
//   Records with a date that Add would refuse: 1 (record 2)
//   IDs held by more than one record: 1 (ID 7 in records 1, 3); not damage, a delete removes them all
//   The data file is damaged.
//
// Records are numbered from 1 in file order, as View numbers them; each
// list shows the first five and "..." when there are more.
//
// The file is whole (status 0) when it is a 50-byte header whose username
// field ends in a NUL, then whole records only, every text field of them
// ending in a NUL and every date one that Add accepts. Anything else is
// damage (status 1). IDs held by several records are reported but are not
// damage, nor is the kind of password field (verifier, clear text from an
// earlier program, or empty, which no password matches). The username's and
// the password's contents are never shown.
//
// A database's header is always 50 bytes and nothing follows its last
// record. A name longer than a field, which only another program writing
// its tables can store, is handed out cut, with a NUL; the store says which
// records it cut (RegisterShape), and they are listed as records with a text
// field without a NUL, since no data file could hold them as they are. A
// field that the tables hold no value for (NULL) is handed out as zeros;
// a database's report lists such records on a line of its own, "Records
// with a NULL field: N (record ...)", after the line on NULs, and they are
// damage.
//
// A file that cannot be opened or read, or an output that cannot be
// written, is reported on the standard error and gives status 2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/terminal.h"
#include "lending_register/register_output.h"
#include "register/book_register.h"
#include "register/listed_records.h"

namespace desk {

// The check's judgement, fed the records as a walk hands them out (check,
// or a backup that checks what it copies):
//
//   RegisterCheck check;
//   ... check.take(block, shape) for each block, `shape` the walk's own ...
//   check.finish(name, login, shape);   // then whole() and report()
class RegisterCheck {
 public:
  void take(const RecordBlock& block, const RegisterShape& shape);
  void finish(const RegisterName& name, const CredentialHeader& login, const RegisterShape& shape);
  bool whole() const { return whole_; }
  // The report above, every line ending in a line break.
  const std::string& report() const { return report_; }

  struct IdHolder {
    std::uint32_t bookId;
    std::uint64_t recordNumber;
    bool operator<(const IdHolder& other) const {
      return bookId != other.bookId ? bookId < other.bookId : recordNumber < other.recordNumber;
    }
  };

 private:
  ListedRecords withoutNul_;
  ListedRecords withANull_;
  ListedRecords refusedDates_;
  std::vector<IdHolder> holders_;
  std::uint64_t records_ = 0;
  std::size_t nextCut_ = 0;
  std::size_t nextNull_ = 0;
  bool whole_ = false;
  std::string report_;
};

// Checks `books`; `name` names it in the report. Returns the exit status: 0
// whole, 1 damaged, 2 after a reported failure.
int checkRegister(const RegisterName& name, BookRegister& books, ConsoleOutput& output);

}  // namespace desk
