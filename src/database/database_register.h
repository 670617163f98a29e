// The register in a database server, reached through ODBC: the same login
// and records as the data file, in tables that desks in several buildings
// share.
//
// Calling sequence: as for any BookRegister (store/book_register.h).
//
//   DatabaseRegister books("DSN=library");
//   if (!books.exists()) ... books.setUp(login, notice) ...
//
// Tables (schema version 1, made by the statements of database_schema.h;
// names unqualified, so the connection's search path decides where they
// stand):
//
//   lending_desk_schema   (version)                        one row: the layout's version
//   lending_desk_login    (only_row, username, verifier)   one row: the header's 30 and 20 bytes as they are
//   lending_desk_order    (only_row, last_position)        one row: the position the last record took
//   lending_desk_records  (position, book_id, book_name, author_name, student_name,
//                          issue_year, issue_month, issue_day)
//
// Names are kept as bytes (bytea), their text as the data file holds it
// (line break included), so that no encoding of the server or the driver
// changes a byte of them. A record's position is taken from
// lending_desk_order in the statement that inserts it: the row stays locked
// until the commit, so a second desk's Add waits for it and takes the next
// position, and the order of the positions is the order of the commits.
//
// Every operation connects, runs its statements (in a transaction of its
// own when it changes anything), commits and disconnects before it
// returns: nothing is held while the operator types, and a connection
// that dropped is simply made again by the next operation. A failure of a
// statement or of the commit leaves the register as it was: the server
// undoes the whole transaction. Add, Delete and Search are one statement
// each, a round trip each once connected: Add and Delete run in auto-commit
// mode, where the server has committed before it answers. The walk reads
// through a cursor, kRecordsPerBlock rows per FETCH, inside a read-only
// transaction that it rolls back at the end.
//
// Outcomes: a server that cannot be reached is NotOpened for every
// operation; a failure after connecting is WriteFailed for a change and
// ReadFailed for a read (NotOpened for readLogin and opens, which say
// whether the register can be used at all). The reason holds the driver's
// SQLSTATE and message, any password of the connection string masked.
//
// Records come out as the data file would hold them: each text field is
// its text and then NULs, and a name longer than a field (from another
// program writing the tables) is shown as its first 49 bytes, as the data
// file's reader shows a field that it holds whole.
#pragma once

#include <string>

#include "store/book_register.h"

namespace desk {

class DatabaseRegister : public BookRegister {
 public:
  // The version of the tables' layout that this program writes and reads.
  static constexpr int kSchemaVersion = 1;
  // Records read from the server at a time while walking the register.
  static constexpr std::size_t kRecordsPerBlock = 1024;

  explicit DatabaseRegister(std::string connectionString);

  bool exists() override;
  SetUpObstacle findSetUpObstacle() override;
  SetUpOutcome setUp(const CredentialHeader& login, const LockWaitNotice& notice) override;
  bool putRightWhatKilledRunsLeft() override;
  RegisterOutcome opens(Purpose purpose) override;
  RegisterOutcome readLogin(CredentialHeader& login, std::size_t& loginBytes) override;
  using BookRegister::readLogin;
  RegisterOutcome replaceLogin(const CredentialHeader& login, const LockWaitNotice& notice) override;
  RegisterOutcome appendRecord(const BookRecord& record, const LockWaitNotice& notice) override;
  RegisterOutcome forEachRecord(const RecordVisitor& visit, RegisterShape& shape) override;
  using BookRegister::forEachRecord;
  RegisterOutcome findFirstRecordNamed(std::string_view bookName, std::optional<RecordBytes>& match) override;
  RegisterOutcome deleteRecordsWithId(std::optional<std::uint32_t> bookId, bool& anyDeleted,
                                      const LockWaitNotice& notice) override;

 private:
  std::string connectionString_;
};

}  // namespace desk
