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
  // auto-commit mode; with `waits` Bounded, then sets the session's bounds
  // (kBoundSessionWaits). Any failure is CannotConnect: a connection that
  // could not be made ready was never the operation's.
  odbc::Outcome connect(std::string_view connectionString, SessionWaits waits = SessionWaits::Bounded);

  odbc::Connection& connection() { return connection_; }

  // A statement on this connection whose text is `sql`.
  odbc::Outcome makeStatement(std::string_view sql, odbc::Statement& statement);

 private:
  odbc::Environment environment_;
  odbc::Connection connection_;
};

// Whether a statement failed because a table of the register is not there
// (the server's SQLSTATE, or ODBC's).
bool isMissingTable(const odbc::Outcome& outcome);

// Reads the layout's version with `statement` (kReadVersion) and checks
// it: what every reader and writer of the tables does first, so that none
// reads or writes a layout it does not know. Done when the version table
// holds one row, of kSchemaVersion. A failure to read it is the statement's
// (isMissingTable tells tables that are not there); any other version,
// none, or more than one row is Refused, saying "<tables> are of layout
// version V, this program <uses> version N" (V is "(none)" when no row
// holds one, and the first two rows' versions, "1, 1", when several
// rows do).
odbc::Outcome checkLayoutVersion(odbc::Statement& statement, std::string_view tables, std::string_view uses);
// The same check of the result that `statement` holds, the answer of
// kReadVersion run as the first statement of its text; its result is left
// open, for nextResult().
odbc::Outcome checkLayoutVersionRead(odbc::Statement& statement, std::string_view tables, std::string_view uses);

// Makes the tables and stores the version and `login` in them, with
// `statement`, inside the caller's transaction: the caller commits, or rolls
// everything back.
odbc::Outcome makeTables(odbc::Statement& statement, const CredentialHeader& login);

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
