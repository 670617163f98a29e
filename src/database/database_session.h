// One connection to the register's server, and the steps on it that the
// desk's store (database_register.h) and lending-register's import
// (import_register.h) share, so that each is written once: connecting as a
// desk does, the layout's version check, the missing-table test, making the
// tables, storing the login and binding a record's values. The statements'
// text is in database_schema.h.
//
// Calling sequence:
//
//   DatabaseSession session;
//   odbc::Outcome outcome = session.connect("DSN=library");
//   odbc::Statement statement;
//   if (outcome.ok()) outcome = session.makeStatement(kReadVersion, statement);
//   if (outcome.ok()) outcome = statement.execute();
//   if (isMissingTable(outcome)) ... makeTables(statement, login) in a transaction ...
//
// The connection is freed before its environment; a statement made on it
// must be freed before the session is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database/odbc.h"
#include "register/record_format.h"

namespace desk {

// The connection string a desk connects with: the one it was given, and the
// driver settings that the desk's statements rely on; SSLMode=require
// when it names a server across the network (not a socket folder, not a
// loopback address) and chooses no TLS mode itself; and, in its pqopt,
// libpq's keepalives and TCP user timeout, each that it does not give
// itself (none for a DSN without a pqopt of the string's: the DSN's pqopt
// stands).
std::string connectionStringForTheDesk(std::string connection);

// Whether a session's statements and lock waits are bounded in time.
enum class SessionWaits {
  Bounded,    // the desk's: an operator waits on each (kBoundSessionWaits)
  AsTheServerSays,  // an import's long transaction: the server's own settings
};

class DatabaseSession {
 public:
  // Connects with connectionStringForTheDesk(`connectionString`), in
  // auto-commit mode, every wait for the server through `wait` if given
  // (server_wait.h); with `waits` Bounded, then sets the session's bounds
  // (kBoundSessionWaits) and, where the statements' bound is the desk's,
  // the same as each statement's query timeout. Any failure is
  // CannotConnect: a connection that could not be made ready was never the
  // operation's. A connection not made within `loginSeconds` is
  // CannotConnect.
  odbc::Outcome connect(std::string_view connectionString, SessionWaits waits = SessionWaits::Bounded,
                        ServerWait* wait = nullptr, unsigned loginSeconds = odbc::Connection::kLoginTimeoutSeconds);

  // Whether a statement's failure is the end of a lock wait at the short
  // bound that the desk set, after which it may wait longer.
  bool lockWaitCutShort(const odbc::Outcome& outcome) const;
  // The session's lock waits bounded long, then short again; each in
  // auto-commit mode, outside a transaction.
  odbc::Outcome waitLongerForLocks();
  odbc::Outcome waitShortForLocks();

  odbc::Connection& connection() { return connection_; }

  // A statement on this connection whose text is `sql`.
  odbc::Outcome makeStatement(std::string_view sql, odbc::Statement& statement);

 private:
  odbc::Outcome runAlone(std::string_view sql);

  odbc::Environment environment_;
  odbc::Connection connection_;
  bool locksBoundShort_ = false;  // the desk set lock_timeout's short bound
};

// Whether a statement failed because a table of the register is not there
// (the server's SQLSTATE, or ODBC's).
bool isMissingTable(const odbc::Outcome& outcome);

// Reads the layout's version with `statement` (kReadVersion) and checks
// it: what every reader and writer of the tables does first, so that none
// reads or writes a layout it does not know. Done when the version table
// holds one row, of kOldestSchemaVersion to kSchemaVersion, which `version`
// then holds (a reader reads either as it is; a writer makes it the latest
// first: stepToLatestLayout). A failure to read it is the statement's
// (isMissingTable tells tables that are not there); any other version,
// none, or more than one row is Refused, saying "<tables> are of layout
// version V, this program <uses> versions 1 and 2" (V is "(none)" when no
// row holds one, and the first two rows' versions, "1, 1", when several
// rows do).
odbc::Outcome checkLayoutVersion(odbc::Statement& statement, std::string_view tables, std::string_view uses,
                                 int* version = nullptr);
// The same check of the result that `statement` holds, the answer of
// kReadVersion run as the first statement of its text; its result is left
// open, for nextResult().
odbc::Outcome checkLayoutVersionRead(odbc::Statement& statement, std::string_view tables, std::string_view uses,
                                     int* version = nullptr);

// Makes the tables of the latest layout and stores the version and `login`
// in them, with `statement`, inside the caller's transaction: the caller
// commits, or rolls everything back.
odbc::Outcome makeTables(odbc::Statement& statement, const CredentialHeader& login);

// Makes tables of layout version 1 version 2, inside the caller's
// transaction, as the one desk that gets there first: the others wait on
// the version row until it commits, then change nothing
// (database_schema.h: kStepToVersion2).
odbc::Outcome stepToLatestLayout(odbc::Statement& statement);

// Binds `login`'s username and verifier to parameters 1 and 2, each its
// field's bytes as they are.
odbc::Outcome bindLogin(odbc::Statement& statement, const CredentialHeader& login);

// Runs `sql`, kStoreLogin or kUpdateLogin, with `login`'s username and
// verifier.
odbc::Outcome storeLogin(odbc::Statement& statement, std::string_view sql, const CredentialHeader& login);

// Binds a record's values to parameters `first` to `first` + 6, in the order
// of kRecordColumns: its ID, each name's text (up to its first NUL, or the
// whole field), and its date.
odbc::Outcome bindRecord(odbc::Statement& statement, unsigned short first, const BookRecord& record);
odbc::Outcome bindRecord(odbc::Statement& statement, unsigned short first, RecordView record);

// The parameter columns of a record's values, in the order of bindRecord,
// for Statement::prepareRows; setRecordAt fills row `row` of them from
// parameter column `first` on.
inline constexpr odbc::Column kRecordParameterColumns[] = {
    odbc::Column::integer(),         odbc::Column::bytes(kNameSize), odbc::Column::bytes(kNameSize),
    odbc::Column::bytes(kNameSize), odbc::Column::integer(),         odbc::Column::integer(),
    odbc::Column::integer()};
odbc::Outcome setRecordAt(odbc::Statement& statement, std::size_t first, std::size_t row, RecordView record);

}  // namespace desk
