#include "database/database_session.h"

#include <span>
#include <utility>

#include "database/connection_string.h"
#include "database/database_schema.h"

namespace desk {
namespace {

using odbc::Outcome;

std::span<const unsigned char> bytesOf(std::span<const char> field) {
  return {reinterpret_cast<const unsigned char*>(field.data()), field.size()};
}

std::span<const unsigned char> bytesOf(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

Outcome bindValues(odbc::Statement& statement, unsigned short first, std::uint32_t bookId, std::string_view bookName,
                   std::string_view authorName, std::string_view studentName, IssueDate date) {
  unsigned short number = first;
  Outcome outcome = statement.setInteger(number++, bookId);
  if (outcome.ok()) outcome = statement.setBytes(number++, bytesOf(bookName));
  if (outcome.ok()) outcome = statement.setBytes(number++, bytesOf(authorName));
  if (outcome.ok()) outcome = statement.setBytes(number++, bytesOf(studentName));
  if (outcome.ok()) outcome = statement.setInteger(number++, date.year);
  if (outcome.ok()) outcome = statement.setInteger(number++, date.month);
  if (outcome.ok()) outcome = statement.setInteger(number++, date.day);
  return outcome;
}

// libpq's bounds on a link that stops answering, which the driver passes on
// from its pqopt: keepalives find a dead link while the desk waits for an
// answer (20 s), and the TCP user timeout ends a connection whose sent
// bytes go unacknowledged for 20 s. Without them the system's
// retransmissions hold the desk for a quarter of an hour.
constexpr std::pair<std::string_view, std::string_view> kLinkBounds[] = {
    {"keepalives", "1"},
    {"keepalives_idle", "10"},
    {"keepalives_interval", "5"},
    {"keepalives_count", "2"},
    {"tcp_user_timeout", "20000"},
};

// `connection` (read as `parsed`) with each of kLinkBounds that its pqopt
// does not give: added to its pqopt, or in a pqopt of its own. A DSN's
// settings are left alone when the string has no pqopt, since the
// driver would take a pqopt of the string's in place of the DSN's own.
std::string withLinkBounds(const ConnectionString& parsed, std::string connection) {
  std::string added;
  for (const auto& [key, value] : kLinkBounds) {
    if (parsed.setsPqOption(key)) continue;
    if (!added.empty()) added += ' ';
    added += std::string(key) + '=' + std::string(value);
  }
  if (added.empty()) return connection;
  const auto braced = [](std::string_view value) {
    std::string text = "{";
    for (const char c : value) text += c == '}' ? "}}" : std::string(1, c);
    return text + '}';
  };
  const ConnectionString::Part* pqopt = parsed.pqoptPart();
  if (pqopt == nullptr) {
    if (parsed.find("dsn") != nullptr) return connection;
    return connection + ";pqopt=" + braced(added);
  }
  // The pqopt part's place in the text: each part before it, and its `;`.
  std::size_t at = 0;
  for (const ConnectionString::Part& part : parsed.parts()) {
    if (&part == pqopt) break;
    at += part.whole.size() + 1;
  }
  return connection.replace(at, pqopt->whole.size(), pqopt->writtenKey + '=' + braced(pqopt->value + ' ' + added));
}

}  // namespace

std::string connectionStringForTheDesk(std::string connection) {
  const ConnectionString parsed(connection);
  if (!connection.empty() && connection.back() != ';') connection += ';';
  // The PostgreSQL driver would otherwise wrap every statement of a
  // transaction in a savepoint of its own, a round trip each; a failure
  // undoes the whole transaction anyway. Other drivers ignore the key.
  connection += "Protocol=7.4-1";
  // A server across the network is reached with TLS, whose absence the
  // driver would otherwise accept without a word; the connection string
  // may still choose a mode of its own (verify-full, or disable).
  if (!parsed.setsSslMode() && !parsed.reachesOnlyThisComputer()) connection += ";SSLMode=require";
  return withLinkBounds(parsed, std::move(connection));
}

Outcome DatabaseSession::connect(std::string_view connectionString, SessionWaits waits, ServerWait* wait,
                                 unsigned loginSeconds) {
  Outcome outcome = odbc::Environment::make(environment_);
  if (outcome.ok()) {
    outcome = odbc::Connection::open(environment_, connectionStringForTheDesk(std::string(connectionString)),
                                     connection_, wait, loginSeconds);
  }
  if (!outcome.ok() || waits != SessionWaits::Bounded) return outcome;
  std::int64_t bounded = 0;
  {
    odbc::Statement statement;
    outcome = makeStatement(kBoundSessionWaits, statement);
    if (outcome.ok()) outcome = statement.defineColumns(1, {odbc::Column::integer()});
    if (outcome.ok()) outcome = statement.execute();
    std::size_t rows = 0;
    if (outcome.ok()) outcome = statement.fetchBlock(rows);
    if (outcome.ok() && rows == 1) bounded = statement.integerAt(0, 0);
    if (outcome.ok()) outcome = statement.closeResult();
  }
  if (outcome.ok()) {
    locksBoundShort_ = (bounded & kLocksBoundByTheDesk) != 0;
    if ((bounded & kStatementsBoundByTheDesk) != 0) connection_.setQueryTimeout(kStatementBoundSeconds);
    return outcome;
  }
  (void)connection_.close();
  outcome.kind = Outcome::Kind::CannotConnect;
  outcome.message = "bounding the session's waits: " + outcome.message;
  return outcome;
}

bool DatabaseSession::lockWaitCutShort(const Outcome& outcome) const {
  return locksBoundShort_ && outcome.kind == Outcome::Kind::Refused && outcome.sqlState == kLockWaitEnded;
}

Outcome DatabaseSession::runAlone(std::string_view sql) {
  odbc::Statement statement;
  Outcome outcome = makeStatement(sql, statement);
  if (outcome.ok()) outcome = statement.execute();
  return outcome;
}

Outcome DatabaseSession::waitLongerForLocks() { return runAlone(kLongLockWait); }
Outcome DatabaseSession::waitShortForLocks() { return runAlone(kShortLockWait); }

Outcome DatabaseSession::makeStatement(std::string_view sql, odbc::Statement& statement) {
  Outcome outcome = odbc::Statement::make(connection_, statement);
  if (!outcome.ok()) return outcome;
  return statement.setText(sql);
}

bool isMissingTable(const Outcome& outcome) { return outcome.sqlState == "42P01" || outcome.sqlState == "42S02"; }

Outcome checkLayoutVersion(odbc::Statement& statement, std::string_view tables, std::string_view uses, int* version) {
  Outcome outcome = statement.setText(kReadVersion);
  if (outcome.ok()) outcome = statement.execute();
  if (outcome.ok()) outcome = checkLayoutVersionRead(statement, tables, uses, version);
  if (!outcome.ok()) return outcome;
  return statement.closeResult();
}

Outcome checkLayoutVersionRead(odbc::Statement& statement, std::string_view tables, std::string_view uses,
                               int* version) {
  // A block of two rows is enough to tell one row from several.
  constexpr std::size_t kRowsLooked = 2;
  Outcome outcome = statement.defineColumns(kRowsLooked, {odbc::Column::integer()});
  std::size_t rows = 0;
  if (outcome.ok()) outcome = statement.fetchBlock(rows);
  if (!outcome.ok()) return outcome;
  const std::int64_t held = rows == 1 && !statement.isNull(0, 0) ? statement.integerAt(0, 0) : 0;
  const bool known = held >= kOldestSchemaVersion && held <= kSchemaVersion;
  if (known) {
    if (version != nullptr) *version = static_cast<int>(held);
    return outcome;
  }
  std::string found;
  for (std::size_t row = 0; row < rows; ++row) {
    if (row > 0) found += ", ";
    found += statement.isNull(0, row) ? "(none)" : std::to_string(statement.integerAt(0, row));
  }
  return {Outcome::Kind::Refused, "",
          std::string(tables) + " are of layout version " + (found.empty() ? "(none)" : found) + ", this program " +
              std::string(uses) + " versions " + std::to_string(kOldestSchemaVersion) + " and " +
              std::to_string(kSchemaVersion)};
}

Outcome makeTables(odbc::Statement& statement, const CredentialHeader& login) {
  Outcome outcome = Outcome::done();
  for (std::string_view sql : kCreateTables) {
    if (outcome.ok()) outcome = statement.setText(sql);
    if (outcome.ok()) outcome = statement.execute();
  }
  for (std::string_view sql : kCreateChangeKeys) {
    if (outcome.ok()) outcome = statement.setText(sql);
    if (outcome.ok()) outcome = statement.execute();
  }
  if (outcome.ok()) outcome = statement.setText(kStoreVersion);
  if (outcome.ok()) outcome = statement.setInteger(1, kSchemaVersion);
  if (outcome.ok()) outcome = statement.execute();
  if (outcome.ok()) outcome = storeLogin(statement, kStoreLogin, login);
  return outcome;
}

Outcome stepToLatestLayout(odbc::Statement& statement) {
  Outcome outcome = statement.setText(kStepToVersion2);
  if (outcome.ok()) outcome = statement.execute();
  std::int64_t rows = 0;
  if (outcome.ok()) outcome = statement.rowCount(rows);
  // No row: another desk made the step while this one waited for the row.
  for (std::string_view sql : kCreateChangeKeys) {
    if (outcome.ok() && rows == 1) outcome = statement.setText(sql);
    if (outcome.ok() && rows == 1) outcome = statement.execute();
  }
  if (!outcome.ok()) outcome.message = "making the tables' layout version 2 from version 1: " + outcome.message;
  return outcome;
}

Outcome bindLogin(odbc::Statement& statement, const CredentialHeader& login) {
  Outcome outcome = statement.setBytes(1, bytesOf(login.username));
  if (outcome.ok()) outcome = statement.setBytes(2, std::span<const unsigned char>(login.password));
  return outcome;
}

Outcome storeLogin(odbc::Statement& statement, std::string_view sql, const CredentialHeader& login) {
  Outcome outcome = statement.setText(sql);
  if (outcome.ok()) outcome = bindLogin(statement, login);
  if (outcome.ok()) outcome = statement.execute();
  return outcome;
}

Outcome bindRecord(odbc::Statement& statement, unsigned short first, const BookRecord& record) {
  return bindValues(statement, first, record.bookId, fieldText(record.bookName), fieldText(record.authorName),
                    fieldText(record.studentName), record.issueDate);
}

Outcome bindRecord(odbc::Statement& statement, unsigned short first, RecordView record) {
  return bindValues(statement, first, record.bookId(), record.bookName(), record.authorName(), record.studentName(),
                    record.issueDate());
}

Outcome setRecordAt(odbc::Statement& statement, std::size_t first, std::size_t row, RecordView record) {
  std::size_t column = first;
  const IssueDate date = record.issueDate();
  Outcome outcome = statement.setIntegerAt(column++, row, record.bookId());
  if (outcome.ok()) outcome = statement.setBytesAt(column++, row, record.bookName());
  if (outcome.ok()) outcome = statement.setBytesAt(column++, row, record.authorName());
  if (outcome.ok()) outcome = statement.setBytesAt(column++, row, record.studentName());
  if (outcome.ok()) outcome = statement.setIntegerAt(column++, row, date.year);
  if (outcome.ok()) outcome = statement.setIntegerAt(column++, row, date.month);
  if (outcome.ok()) outcome = statement.setIntegerAt(column++, row, date.day);
  return outcome;
}

}  // namespace desk
