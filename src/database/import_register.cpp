#include "database/import_register.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "database/database_schema.h"
#include "database/database_session.h"
#include "database/odbc.h"
#include "register/listed_records.h"
#include "register/password_verifier.h"
#include "register/record_rules.h"

namespace desk {
namespace {

using odbc::Outcome;

// The driver describes a prepared statement's parameters in one reply,
// which it fails to read beyond about 8,000 of them ("lost synchronization
// with server", measured at 8,000; 7,200 were read).
static_assert(kImportRowsPerStatement * kParametersPerRecord <= 4096,
              "the driver reads the description of a prepared statement's parameters up to about 8,000 of them");

// A text field holds what Add writes: a NUL, and nothing but NULs after it.
bool isTextFieldAsAddWritesIt(std::span<const unsigned char> field) {
  // Without a NUL, find gives the end and the first test fails; that test is needed because all_of
  // over an empty range is true.
  const auto nul = std::find(field.begin(), field.end(), 0);
  return nul != field.end() && std::all_of(nul, field.end(), [](unsigned char byte) { return byte == 0; });
}

// Looks at the raw bytes, because leftovers behind a name's NUL count here too. The answer feeds
// the summary and does not keep a record out.
bool isAsAddMakesIt(RecordView record) {
  using namespace recordLayout;
  const std::span<const unsigned char, RECORD_SIZE> bytes = record.bytes();
  const auto reserved = bytes.subspan(kReservedAt, kReservedSize);
  return isTextFieldAsAddWritesIt(bytes.subspan(kBookNameAt, kNameSize)) &&
         isTextFieldAsAddWritesIt(bytes.subspan(kAuthorNameAt, kNameSize)) &&
         isTextFieldAsAddWritesIt(bytes.subspan(kStudentNameAt, kNameSize)) &&
         std::all_of(reserved.begin(), reserved.end(), [](unsigned char byte) { return byte == 0; }) &&
         isValidDate(record.issueDate());
}

// Runs a query of one integer in one row.
Outcome queryInteger(odbc::Statement& statement, std::string_view sql, std::optional<std::int64_t>& value) {
  // Emptied first, so that a result with no row or a null leaves it empty while the outcome is
  // still ok; callers test the two separately.
  value.reset();
  Outcome outcome = statement.setText(sql);
  // Must follow setText, which drops column bindings, and precede the fetch that fills them.
  if (outcome.ok()) outcome = statement.defineColumns(1, {odbc::Column::integer()});
  if (outcome.ok()) outcome = statement.execute();
  std::size_t rows = 0;
  if (outcome.ok()) outcome = statement.fetchBlock(rows);
  if (outcome.ok() && rows == 1 && !statement.isNull(0, 0)) value = statement.integerAt(0, 0);
  if (outcome.ok()) outcome = statement.closeResult();
  return outcome;
}

// A refusal decided here rather than by the server, hence the empty SQLSTATE.
Outcome refused(std::string message) { return {Outcome::Kind::Refused, "", std::move(message)}; }

// The records waiting to go to the server, sent kImportRowsPerStatement at
// a time by one statement prepared once (its plan made once by the server),
// and the rest at the end by one of as many rows as there are.
class RecordInserter {
 public:
  RecordInserter(odbc::Statement& statement, std::int64_t lastPosition)
      : statement_(statement), lastPosition_(lastPosition) {
    pending_.reserve(kImportRowsPerStatement * RECORD_SIZE);
  }

  // Copies the record's bytes, so the view need not outlive the call. An error from the server
  // surfaces on the add that fills a batch, not on the one that brought the offending record.
  Outcome add(RecordView record) {
    pending_.insert(pending_.end(), record.bytes().begin(), record.bytes().end());
    return pending_.size() == kImportRowsPerStatement * RECORD_SIZE ? send() : Outcome::done();
  }

  // Sends what is waiting.
  Outcome send() {
    const std::size_t rows = pending_.size() / RECORD_SIZE;
    if (rows == 0) return Outcome::done();
    Outcome outcome = Outcome::done();
    if (rows != preparedRows_) {
      preparedRows_ = 0;
      outcome = statement_.prepareRows(insertRecords(rows), rows, kRowColumns);
      if (outcome.ok()) preparedRows_ = rows;
    }
    for (std::size_t row = 0; row < rows && outcome.ok(); ++row) {
      outcome = statement_.setIntegerAt(0, row, ++lastPosition_);
      if (outcome.ok()) outcome = setRecordAt(statement_, 1, row, RecordView(pending_.data() + row * RECORD_SIZE));
    }
    if (outcome.ok()) outcome = statement_.executePrepared();
    pending_.clear();
    return outcome;
  }

  // Records still waiting have no position yet, so this is the final value only after the last
  // send.
  std::int64_t lastPosition() const { return lastPosition_; }

 private:
  // A row's parameters: its position, then the record's values.
  static constexpr auto kRowColumns = [] {
    std::array<odbc::Column, kParametersPerRecord> columns{odbc::Column::integer()};
    std::copy(std::begin(kRecordParameterColumns), std::end(kRecordParameterColumns), columns.begin() + 1);
    return columns;
  }();
  static_assert(std::size(kRecordParameterColumns) + 1 == kParametersPerRecord);

  odbc::Statement& statement_;
  std::int64_t lastPosition_;
  std::size_t preparedRows_ = 0;  // the rows of the statement prepared, 0 for none
  std::vector<unsigned char> pending_;
};

// Replaces a clear-text password field by a verifier of the same password
// line (its text up to the first NUL, or the whole field), and wipes the
// clear text; any other field is left as it is. False when the digest
// cannot be made.
bool verifierInPlaceOfClearText(PasswordField& field) {
  if (passwordFieldKind(field) != PasswordFieldKind::ClearText) return true;
  const auto nul = std::find(field.begin(), field.end(), 0);
  const std::string_view line(reinterpret_cast<const char*>(field.data()),
                              static_cast<std::size_t>(nul - field.begin()));
  PasswordField verifier{};
  const bool made = makePasswordVerifier(line, verifier);
  wipeSecret(field.data(), field.size());
  field = verifier;
  wipeSecret(verifier.data(), verifier.size());
  return made;
}

ImportOutcome databaseFailed(const Outcome& outcome) {
  ImportOutcome failed;
  failed.kind = ImportOutcome::Kind::DatabaseFailed;
  failed.reason = outcome.message;
  return failed;
}

}  // namespace

ImportOutcome importRegister(BookRegister& source, const std::string& connectionString, ImportMode mode,
                             ImportSummary& summary) {
  summary = {};
  ImportOutcome result;
  CredentialHeader login;
  result.source = source.readLogin(login);
  if (!result.source.ok()) {
    result.kind = ImportOutcome::Kind::SourceFailed;
    return result;
  }
  // A file of an earlier program holds its password as typed: the server
  // is given a verifier made from it instead, which admits the same line.
  if (!verifierInPlaceOfClearText(login.password)) {
    result.kind = ImportOutcome::Kind::DatabaseFailed;
    result.reason = "the data file's password is kept as typed, and its digest could not be made";
    return result;
  }

  // As the desk's own store connects, but for the bounds on a statement
  // and a lock wait: an import of many rows is one long transaction, which
  // its operator waits for knowingly.
  DatabaseSession session;
  odbc::Connection& server = session.connection();
  Outcome outcome = session.connect(connectionString, SessionWaits::AsTheServerSays);
  if (outcome.ok()) outcome = server.setAutoCommit(false);
  odbc::Statement statement;
  if (outcome.ok()) outcome = odbc::Statement::make(server, statement);
  if (!outcome.ok()) return databaseFailed(outcome);

  // The tables, made in this transaction when there are none, and made
  // the latest layout when they are of an older one.
  int version = kSchemaVersion;
  outcome = checkLayoutVersion(statement, "the register's tables", "writes", &version);
  if (outcome.ok() && version < kSchemaVersion) outcome = stepToLatestLayout(statement);
  if (!outcome.ok() && isMissingTable(outcome)) {
    // The failed statement ended the transaction; the next begins afresh.
    outcome = server.rollback();
    if (outcome.ok()) outcome = makeTables(statement, login);
    if (outcome.ok()) summary.tablesMade = true;
  }

  std::optional<std::int64_t> lastPosition;
  if (outcome.ok()) outcome = queryInteger(statement, kTakeOrder, lastPosition);
  if (outcome.ok() && !lastPosition) outcome = refused("the register's order row is missing");
  if (!outcome.ok()) return databaseFailed(outcome);

  if (!summary.tablesMade) {
    std::optional<std::int64_t> anyRecord;
    outcome = queryInteger(statement, kAnyRecord, anyRecord);
    if (outcome.ok() && anyRecord.value_or(0) > 0 && mode == ImportMode::IntoEmpty) {
      (void)server.rollback();
      result.kind = ImportOutcome::Kind::RegisterNotEmpty;
      result.reason = "the register already holds records";
      return result;
    }
    std::optional<std::int64_t> logins;
    if (outcome.ok()) outcome = queryInteger(statement, kCountLogins, logins);
    if (outcome.ok()) {
      summary.loginKept = mode == ImportMode::Append && logins.value_or(0) > 0;
      if (!summary.loginKept)
        outcome = storeLogin(statement, logins.value_or(0) > 0 ? kUpdateLogin : kStoreLogin, login);
    }
    if (!outcome.ok()) return databaseFailed(outcome);
  }

  RecordInserter inserter(statement, *lastPosition);
  std::uint64_t number = 0;
  RegisterShape shape;
  result.source = source.forEachRecord(
      [&](const RecordBlock& block) {
        for (RecordView record : block) {
          ++number;
          if (!isAsAddMakesIt(record))
            countListedRecord(summary.notAsAddMakesThem, summary.firstNotAsAddMakesThem, number);
          outcome = inserter.add(record);
          if (!outcome.ok()) return false;
        }
        return true;
      },
      shape);
  if (!result.source.ok()) {
    (void)server.rollback();
    result.kind = ImportOutcome::Kind::SourceFailed;
    return result;
  }
  if (outcome.ok()) outcome = inserter.send();
  if (outcome.ok()) outcome = statement.setText(kStoreOrder);
  if (outcome.ok()) outcome = statement.setInteger(1, inserter.lastPosition());
  if (outcome.ok()) outcome = statement.execute();
  // Done only once the server took the commit; the connection's destructor
  // rolls back whatever did not get that far.
  if (outcome.ok()) outcome = server.commit();
  if (!outcome.ok()) {
    (void)server.rollback();
    return databaseFailed(outcome);
  }
  summary.records = number;
  summary.bytesAfterLastRecord = shape.bytesAfterLastRecord;
  return result;
}

}  // namespace desk
