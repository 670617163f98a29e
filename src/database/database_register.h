// The register in a database server, reached through ODBC: the same login
// and records as the data file, in tables that desks in several buildings
// share.
//
// Calling sequence: as for any BookRegister (register/book_register.h).
//
//   DatabaseRegister books("DSN=library");
//   if (!books.exists()) ... books.setUp(login, notice) ...
//
// Tables (layout version kSchemaVersion, 2; every statement is in
// database_schema.h, and the steps shared with lending-register's import in
// database_session.h; names unqualified, so the connection's search path
// decides where they stand):
//
//   lending_desk_schema   (version)                        one row: the layout's version
//   lending_desk_login    (only_row, username, verifier)   one row: the header's 30 and 20 bytes as they are
//   lending_desk_order    (only_row, last_position)        one row: the position the last record took
//   lending_desk_records  (position, book_id, book_name, author_name, student_name,
//                          issue_year, issue_month, issue_day)
//   lending_desk_changes  (change_key, made_at, changed)   the last day's changes, by key (version 2)
//
// Layout version 1 is version 2 without lending_desk_changes. Every reader
// (the desk's, export, check, overdue) reads either as it is, and writes
// nothing; the check before a change's first prompt (opens()) makes
// version 1 version 2 in one transaction of its own, as an import does in
// its own transaction and a set-up makes version 2 at once. Two desks at
// once: the step changes the version row only where it still says 1, so
// the second waits for the first's commit, finds 2, and makes nothing.
// A role that may read but not create tables cannot take the step: its
// changes are refused before their prompts, the reason on the standard
// error, until a role that may (the database's owner) runs a desk's change
// or an import once. A desk of an earlier program, which reads version 1
// alone, refuses version 2 as it refuses any other: "File is not opened".
//
// Names are kept as bytes (bytea), their text as the data file holds it
// (line break included), so that no encoding of the server or the driver
// changes a byte of them. A record's position is taken from
// lending_desk_order in the statement that inserts it: the row stays locked
// until the commit, so a second desk's Add waits for it and takes the next
// position, and the order of the positions is the order of the commits.
// Where another program put a row above the order row's position, Add
// takes the one after that row, and sets the order row to it.
//
// The first operation connects, and the connection is kept for the next
// ones, from exists() and setUp() on, so that a desk makes one connection
// from its start to its exit while the server stands; no transaction is ever open between two operations, so that
// nothing but the idle connection is held while the operator types. Each
// operation runs its statements (in a transaction of its own when it
// changes anything) and commits before it returns. A kept connection may
// have dropped meanwhile (the server restarted while the operator typed):
// a read finding it lost is run again on a new connection, a walk only
// when it has handed no record out yet (it must never hand one out twice);
// a change, which must never be sent twice, first asks the server whether
// the connection stands (one round trip that changes nothing) and connects
// again if not. Any failure lets the connection go, so that the next
// operation starts on a new one. A server that went away is a lost connection, never a SIGPIPE that would end the
// desk (platform/process.h: BrokenPipesQuiet). A failure of a statement
// or of the commit leaves the register as it was: the server undoes the
// whole transaction (design note 3 in register/book_register.h). Add,
// Delete, the login's replacement and Search are one statement each (after
// the question above, for a change on a kept connection): the changes run
// in auto-commit mode, where the server has committed before it answers.
//
// A change is made once, though its answer be lost. Each change draws a
// key, kChangeKeySize random bytes (platform/crypto.h), and its statement
// stores the key with the count of rows it changed, in the change's own
// transaction (database_schema.h: keyedChange): the key is in
// lending_desk_changes exactly when the change was committed. A change
// whose connection is lost once it was sent may have been committed, its
// answer lost on the way: on a new connection the desk looks its key up,
// and takes the count stored there as the change's answer; only when the
// key is not there does it send the change again, with the same key, whose
// primary key keeps a first sending that commits meanwhile from being made
// twice (a duplicate key: it is looked up again). It tries until
// kLostAnswerBound (60 s) after it sent the change, each connect bounded by
// what is left (at most the login's 30 s), a second between tries that the
// server turned away at once. Done then is the change made once, with the
// screen as after any; a failure that leaves no doubt (a refusal after a
// lookup found nothing) is not made; and when the server stays out of
// reach it is a WriteFailed whose reason says that the outcome is not
// known, the change made at most once. The keys of the last day are kept,
// the older ones pruned by each change: the table stays as small as a
// day's changes, and a key is never needed a minute after its change.
//
// The walk reads through a cursor, each record one value
// (database_schema.h: kOpenWalk), in FETCHes of kRowsPerFetch rows (a
// register of 10^6 records takes 62 round trips, where blocks of 1024 took
// 977), inside a read-only transaction that it rolls back at the end; the
// layout check, the cursor and the first FETCH go to the server in one
// round trip. opens(), readLogin() and the walk first check the layout's
// version (database_session.h: checkLayoutVersion); tables of another
// version, or with no version row or several, do not open (NotOpened), so
// that export, check and overdue refuse them as the desk does.
//
// Waits are said (server_wait.h): every call that waits for the server
// goes through the register's ServerWait, which says `silence` once one
// has gone 2 s without an answer. A statement that waited on another
// session's lock for the session's short bound (1 s) ends with the
// server's error, having changed nothing: the screen's lock notice is
// said, and the operation runs again with the long bound.
//
// opens() for a change also asks the server, in one statement, whether the
// session may make it: whether it is read-only, and the role's rights on
// the tables that the change writes, the key table's among them
// (database_schema.h: askRights). A role
// that may only read is so told before the change's first prompt, as a
// data file that may only be read is; the reason names the right it lacks.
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
// file's reader shows a field that it holds whole. A NULL (a column whose
// NOT NULL an administrator dropped) shows as a field of zeros: a number
// 0, an empty name. The walk tells both in RegisterShape, for check.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "database/database_session.h"
#include "database/odbc.h"
#include "database/server_wait.h"
#include "register/book_register.h"

namespace desk {

class DatabaseRegister : public BookRegister {
 public:
  // Records handed out at a time while walking the register.
  static constexpr std::size_t kRecordsPerBlock = 1024;
  // The rows each FETCH of the walk asks for: each is a round trip, and the
  // driver holds the whole of its answer, some 200 bytes a row, so 16384
  // rows keep a View's peak under 16 MiB. A small register's FETCH holds
  // only the rows it has.
  static constexpr std::size_t kRowsPerFetch = 16 * kRecordsPerBlock;
  // Freed memory that the allocator keeps for the next FETCH: more than the
  // largest FETCH's answer takes.
  static constexpr std::size_t kFreedMemoryKept = 16u << 20;

  // `silence` is said while the server keeps an operation waiting, and
  // `lockWait` while a read waits on another session's lock (a change says
  // the notice that it is given): server_wait.h. Either may be left empty,
  // as lending-register leaves them.
  explicit DatabaseRegister(std::string connectionString, WaitNotice silence = {}, WaitNotice lockWait = {});
  ~DatabaseRegister() override;
  DatabaseRegister(const DatabaseRegister&) = delete;
  DatabaseRegister& operator=(const DatabaseRegister&) = delete;

  // A change sent with its key (database_register.cpp).
  struct KeyedChange;

  bool exists() override;
  SetUpObstacle findSetUpObstacle() override;
  SetUpOutcome setUp(const CredentialHeader& login, const WaitNotice& notice, std::string& reason) override;
  using BookRegister::setUp;
  bool putRightWhatKilledRunsLeft() override;
  RegisterOutcome opens(Purpose purpose) override;
  RegisterOutcome readLogin(CredentialHeader& login, std::size_t& loginBytes) override;
  using BookRegister::readLogin;
  RegisterOutcome replaceLogin(const CredentialHeader& login, const WaitNotice& notice) override;
  RegisterOutcome appendRecord(const BookRecord& record, const WaitNotice& notice) override;
  RegisterOutcome forEachRecord(const RecordVisitor& visit, RegisterShape& shape) override;
  using BookRegister::forEachRecord;
  // In one read-only transaction of repeatable read.
  RegisterOutcome readAtOneMoment(CredentialHeader& login, const RecordVisitor& visit, RegisterShape& shape) override;
  RegisterOutcome findFirstRecordNamed(std::string_view bookName, std::optional<RecordBytes>& match) override;
  RegisterOutcome deleteRecordsWithId(std::optional<std::uint32_t> bookId, bool& anyDeleted,
                                      const WaitNotice& notice) override;

 private:
  enum class Work { Reads, Changes };
  // Runs `body` on the kept connection, as the comment above says. A lock wait that outlasts the session's
  // short bound is said with `lockNotice` (lockWait_ when none is given),
  // and `body` runs again with the long one.
  odbc::Outcome run(Work work, const std::function<odbc::Outcome(DatabaseSession&)>& body,
                    const WaitNotice* lockNotice = nullptr,
                    unsigned loginSeconds = odbc::Connection::kLoginTimeoutSeconds);
  odbc::Outcome waitLongerForLocks(const std::function<odbc::Outcome(DatabaseSession&)>& body,
                                   const WaitNotice& lockNotice);
  // A walk of every record, in a transaction that `begin` may first use
  // (and that a read-only walk ends by rolling back), begun again on a new
  // connection only before a record was handed out.
  RegisterOutcome walkInATransaction(const std::function<odbc::Outcome(DatabaseSession&)>& begin,
                                     const RecordVisitor& visit, RegisterShape& shape);
  // Makes `change` once, as the comment above says; `changed` is the rows
  // it changed. A lock wait is said with `notice`.
  odbc::Outcome changeOnce(const KeyedChange& change, std::int64_t& changed, const WaitNotice& notice);
  // Reads the layout's version table: true when the register's tables
  // stand; `missing` when the server says a table is not there.
  bool lookForTables(bool& missing);

  std::string connectionString_;
  WaitNotice lockWait_;
  ServerWait wait_;  // before session_, so that it outlives the connection
  std::unique_ptr<DatabaseSession> session_;
};

}  // namespace desk
