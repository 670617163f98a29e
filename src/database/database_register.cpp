#include "database/database_register.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "database/database_schema.h"
#include "database/database_session.h"
#include "database/odbc.h"
#include "platform/crypto.h"
#include "platform/process.h"

namespace desk {

// A change sent with its key: its statement (database_schema.h:
// keyedChange) and its own values, bound from parameter 1 by `bind`; the
// key is parameter `values` + 1.
struct DatabaseRegister::KeyedChange {
  std::string_view named;  // "adding a record": what a failure's reason says
  std::string_view sql;
  unsigned short values;
  std::function<odbc::Outcome(odbc::Statement&)> bind;
};

namespace {

using odbc::Outcome;

RegisterOutcome failed(RegisterOutcome::Kind kind, const Outcome& outcome) {
  return RegisterOutcome::failed(kind, outcome.message);
}

// Failures of an operation that changes the register: not connected is
// NotOpened, anything after that a write that was not made.
RegisterOutcome changeFailed(const Outcome& outcome) {
  return failed(outcome.kind == Outcome::Kind::CannotConnect ? RegisterOutcome::Kind::NotOpened
                                                             : RegisterOutcome::Kind::WriteFailed,
                outcome);
}

RegisterOutcome readFailed(const Outcome& outcome) {
  return failed(outcome.kind == Outcome::Kind::CannotConnect ? RegisterOutcome::Kind::NotOpened
                                                             : RegisterOutcome::Kind::ReadFailed,
                outcome);
}

// The least byte string above every one that begins with `text`: the text
// with its last byte that is not 0xFF raised by one and cut after it; none
// when every byte is 0xFF.
std::optional<std::string> followingEveryExtensionOf(std::string_view text) {
  std::string following(text);
  while (!following.empty() && static_cast<unsigned char>(following.back()) == 0xFF) following.pop_back();
  if (following.empty()) return std::nullopt;
  following.back() = static_cast<char>(static_cast<unsigned char>(following.back()) + 1);
  return following;
}

// A record's columns as kRecordColumns lists them.
constexpr std::size_t kRecordColumnCount = 7;

Outcome defineRecordColumns(odbc::Statement& statement, std::size_t rowsPerBlock) {
  return statement.defineColumns(rowsPerBlock,
                                 {odbc::Column::integer(), odbc::Column::bytes(kNameSize),
                                  odbc::Column::bytes(kNameSize), odbc::Column::bytes(kNameSize),
                                  odbc::Column::integer(), odbc::Column::integer(), odbc::Column::integer()});
}

// A name as a 50-byte field holds it: its bytes, then NULs (a NULL is no
// bytes, an empty field). One longer than the field shows, as a field that
// the data file holds whole would, its first 49 bytes; false then.
bool putName(unsigned char* field, const odbc::Statement& statement, std::size_t column, std::size_t row) {
  std::size_t wholeLength = 0;
  const std::span<const unsigned char> bytes = statement.bytesAt(column, row, wholeLength);
  const bool cut = wholeLength > kNameSize;
  // A NULL comes with no bytes at all, and no pointer to them.
  const std::size_t count = cut ? kNameSize - 1 : bytes.size();
  if (count > 0) std::memcpy(field, bytes.data(), count);
  return !cut;
}

// What encoding a row could not keep as the tables hold it.
struct RowLosses {
  bool nameCut = false;  // a name longer than a field
  bool null = false;     // a field with no value, shown as zeros
};

// Row `row` of the block just fetched, encoded as the data file's record
// into `bytes`, which holds zeros; a NULL number stays zeros (integerAt
// reads it as 0).
RowLosses encodeRow(const odbc::Statement& statement, std::size_t row, unsigned char* bytes) {
  using namespace recordLayout;
  putU32(bytes + kBookIdAt, static_cast<std::uint32_t>(statement.integerAt(0, row)));
  bool whole = putName(bytes + kBookNameAt, statement, 1, row);
  whole = putName(bytes + kAuthorNameAt, statement, 2, row) && whole;
  whole = putName(bytes + kStudentNameAt, statement, 3, row) && whole;
  putU32(bytes + kYearAt, static_cast<std::uint32_t>(statement.integerAt(4, row)));
  putU32(bytes + kMonthAt, static_cast<std::uint32_t>(statement.integerAt(5, row)));
  putU32(bytes + kDayAt, static_cast<std::uint32_t>(statement.integerAt(6, row)));
  RowLosses losses{.nameCut = !whole};
  for (std::size_t column = 0; column < kRecordColumnCount; ++column) losses.null = losses.null || statement.isNull(column, row);
  return losses;
}

// Reads the big-endian number of `size` bytes at `at` in `value`, moving
// `at` past it; false when the value ends first.
bool takeNumber(std::span<const unsigned char> value, std::size_t& at, std::size_t size, std::uint64_t& number) {
  if (value.size() - at < size) return false;
  number = 0;
  for (std::size_t i = 0; i < size; ++i) number = number << 8 | value[at + i];
  at += size;
  return true;
}

// A name of the walk's value (kOpenWalk), put into its 50-byte field as
// putName puts one; `whole` false when it was longer than the field.
bool takeName(std::span<const unsigned char> value, std::size_t& at, unsigned char* field, bool& whole) {
  std::uint64_t sent = 0;
  if (!takeNumber(value, at, 2, sent) || sent > kWalkNameBytes || value.size() - at < sent) return false;
  whole = sent <= kNameSize;
  const std::size_t count = whole ? sent : kNameSize - 1;
  if (count > 0) std::memcpy(field, value.data() + at, count);
  at += sent;
  return true;
}

// One value of the walk (kOpenWalk), whose whole length is `wholeLength`,
// encoded as the data file's record into `bytes`, which holds zeros; false
// when it is not laid out as the walk asks (nothing then tells what the
// record holds).
bool decodeWalkValue(std::span<const unsigned char> value, std::size_t wholeLength, unsigned char* bytes,
                     RowLosses& losses) {
  using namespace recordLayout;
  if (wholeLength != value.size() || value.empty()) return false;
  std::size_t at = 0;
  std::uint64_t nulls = 0;
  if (value[0] == 0xFF) {
    at = 1;
    if (!takeNumber(value, at, 2, nulls)) return false;
  }
  bool bookNameWhole = true;
  bool authorNameWhole = true;
  bool studentNameWhole = true;
  std::uint64_t bookId = 0;
  std::uint64_t year = 0;
  std::uint64_t month = 0;
  std::uint64_t day = 0;
  const bool laidOut = takeName(value, at, bytes + kBookNameAt, bookNameWhole) &&
                       takeName(value, at, bytes + kAuthorNameAt, authorNameWhole) &&
                       takeName(value, at, bytes + kStudentNameAt, studentNameWhole) &&
                       takeNumber(value, at, 4, bookId) && takeNumber(value, at, 4, year) &&
                       takeNumber(value, at, 4, month) && takeNumber(value, at, 4, day) && at == value.size();
  if (!laidOut) return false;
  // The file's numbers are 32 bits: a book ID keeps its low 32, sent less 2^31.
  putU32(bytes + kBookIdAt, static_cast<std::uint32_t>(bookId) ^ 0x80000000u);
  putU32(bytes + kYearAt, static_cast<std::uint32_t>(year));
  putU32(bytes + kMonthAt, static_cast<std::uint32_t>(month));
  putU32(bytes + kDayAt, static_cast<std::uint32_t>(day));
  losses.nameCut = !(bookNameWhole && authorNameWhole && studentNameWhole);
  losses.null = nulls != 0;
  return true;
}

// The layout check of every read of the register, in its words.
constexpr std::string_view kReadingTheTables = "reading the register: its tables";
Outcome checkVersion(odbc::Statement& statement, int* version = nullptr) {
  return checkLayoutVersion(statement, kReadingTheTables, "reads", version);
}

// Tables of an older layout made the latest, in a transaction of their own,
// before the first change that writes its key there.
Outcome stepLayout(DatabaseSession& session, odbc::Statement& statement) {
  Outcome outcome = session.connection().setAutoCommit(false);
  if (outcome.ok()) outcome = stepToLatestLayout(statement);
  if (outcome.ok()) outcome = session.connection().commit();
  if (!outcome.ok()) {
    (void)session.connection().rollback();
    return outcome;
  }
  return session.connection().setAutoCommit(true);
}

std::vector<TableRight> rightsFor(BookRegister::Purpose purpose) {
  std::span<const TableRight> own;
  switch (purpose) {
    case BookRegister::Purpose::Adding:
      own = kAddRights;
      break;
    case BookRegister::Purpose::Deleting:
      own = kDeleteRights;
      break;
    case BookRegister::Purpose::ReplacingLogin:
      own = kReplaceLoginRights;
      break;
    case BookRegister::Purpose::Reading:
      return {};
  }
  std::vector<TableRight> rights(own.begin(), own.end());
  rights.insert(rights.end(), std::begin(kChangeKeyRights), std::end(kChangeKeyRights));
  return rights;
}

std::string_view changeNamed(BookRegister::Purpose purpose) {
  switch (purpose) {
    case BookRegister::Purpose::Adding:
      return "adding a record";
    case BookRegister::Purpose::Deleting:
      return "deleting records";
    case BookRegister::Purpose::ReplacingLogin:
      return "replacing the login";
    case BookRegister::Purpose::Reading:
      break;
  }
  return "reading";
}

// Asks the server, in one statement, whether this session's role may make
// the change whose statements need `rights`: Refused, naming what it lacks,
// when it may not. A change that the role may not make would otherwise be
// refused only once the operator had typed all of it.
Outcome checkRights(DatabaseSession& session, std::span<const TableRight> rights, BookRegister::Purpose purpose) {
  odbc::Statement statement;
  Outcome outcome = session.makeStatement(askRights(rights), statement);
  if (outcome.ok()) outcome = statement.defineColumns(1, {odbc::Column::integer()});
  if (outcome.ok()) outcome = statement.execute();
  std::size_t rows = 0;
  if (outcome.ok()) outcome = statement.fetchBlock(rows);
  if (!outcome.ok()) return outcome;
  const std::int64_t missing = rows == 1 && !statement.isNull(0, 0) ? statement.integerAt(0, 0) : -2;
  if (missing == 0) return outcome;
  std::string why = "the server gave no answer";
  if (missing == -1) why = "the session is read-only (transaction_read_only is on)";
  if (missing >= 1 && static_cast<std::size_t>(missing) <= rights.size()) {
    const TableRight& lacking = rights[static_cast<std::size_t>(missing) - 1];
    why = "this role has no " + std::string(lacking.privilege) + " right on " + std::string(lacking.table);
  }
  return {Outcome::Kind::Refused, "", "before " + std::string(changeNamed(purpose)) + ": " + why};
}

// Reads the login on `session`, the layout checked first: no login row
// reads as a header of zeros.
Outcome readLoginWith(DatabaseSession& session, CredentialHeader& login, std::size_t& loginBytes) {
  login = {};
  loginBytes = 0;
  odbc::Statement statement;
  Outcome outcome = odbc::Statement::make(session.connection(), statement);
  if (outcome.ok()) outcome = checkVersion(statement);
  if (outcome.ok()) outcome = statement.setText(kReadLogin);
  if (outcome.ok()) {
    outcome = statement.defineColumns(
        1, {odbc::Column::integer(), odbc::Column::bytes(kUsernameSize), odbc::Column::bytes(kPasswordSize)});
  }
  if (outcome.ok()) outcome = statement.execute();
  std::size_t rows = 0;
  if (outcome.ok()) outcome = statement.fetchBlock(rows);
  // The version row was there a moment ago; another program may remove it.
  if (outcome.ok() && rows != 1) outcome = {Outcome::Kind::Refused, "", "reading the login: no layout version"};
  // No login row reads as a header of zeros, as a data file too short to
  // hold one does.
  if (!outcome.ok() || statement.isNull(1, 0) || statement.isNull(2, 0)) return outcome;
  std::size_t wholeLength = 0;
  const auto username = statement.bytesAt(1, 0, wholeLength);
  std::memcpy(login.username.data(), username.data(), username.size());
  const auto verifier = statement.bytesAt(2, 0, wholeLength);
  std::memcpy(login.password.data(), verifier.data(), verifier.size());
  loginBytes = HEADER_SIZE;
  return outcome;
}

// Hands every record to `visit` in order through a cursor, inside the
// transaction that the caller opened and ends; the layout is checked first,
// as every reader checks it (`layoutKnown` once it was). `handedOut` counts
// the records handed out. The check, the cursor and its first FETCH go to
// the server in one round trip.
Outcome walkWith(DatabaseSession& session, const RecordVisitor& visit, RegisterShape& shape, bool& layoutKnown,
                 std::uint64_t& handedOut) {
  constexpr std::size_t kRecordsPerBlock = DatabaseRegister::kRecordsPerBlock;
  constexpr std::size_t kRowsPerFetch = DatabaseRegister::kRowsPerFetch;
  odbc::Statement statement;
  Outcome outcome = odbc::Statement::make(session.connection(), statement);
  if (outcome.ok()) {
    outcome = statement.setText(std::string(kReadVersion) + "; " + kOpenWalk + "; " + walkBlock(kRowsPerFetch));
  }
  if (outcome.ok()) outcome = statement.execute();
  if (outcome.kind == Outcome::Kind::Refused) {
    // One of the three was refused: the layout check alone tells tables
    // that do not open (another layout's columns refuse the cursor) from
    // a walk that failed, in a transaction of its own.
    const Outcome refused = outcome;
    outcome = session.connection().rollback();
    if (outcome.ok()) outcome = checkVersion(statement);
    if (!outcome.ok()) return outcome;
    layoutKnown = true;
    return refused;
  }
  if (outcome.ok()) outcome = checkLayoutVersionRead(statement, kReadingTheTables, "reads");
  if (!outcome.ok()) return outcome;
  layoutKnown = true;
  // The cursor's answer, then the first FETCH's.
  bool more = false;
  outcome = statement.nextResult(more);
  if (outcome.ok() && more) outcome = statement.nextResult(more);
  if (outcome.ok() && !more) outcome = {Outcome::Kind::Refused, "", "opening the walk: the server gave no rows"};
  if (!outcome.ok()) return outcome;
  // The driver frees each FETCH's answer and takes as much again for the
  // next: kept by the allocator, it is not taken from the system anew
  // each time. Slower without it, never wrong.
  (void)keepFreedMemory(DatabaseRegister::kFreedMemoryKept);
  std::vector<unsigned char> block(kRecordsPerBlock * RECORD_SIZE);
  // Each FETCH is a round trip: kRowsPerFetch rows, handed out
  // kRecordsPerBlock at a time.
  for (bool first = true;; first = false) {
    if (!first) {
      outcome = statement.setText(walkBlock(kRowsPerFetch));
      if (outcome.ok()) outcome = statement.execute();
    }
    if (outcome.ok()) outcome = statement.defineColumns(kRecordsPerBlock, {odbc::Column::bytes(kWalkValueMaxSize)});
    if (!outcome.ok()) return outcome;
    std::size_t answered = 0;
    more = true;
    while (more) {
      std::size_t rows = 0;
      outcome = statement.fetchBlock(rows);
      if (!outcome.ok()) return outcome;
      if (rows == 0) break;
      std::fill(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(rows * RECORD_SIZE), 0);
      for (std::size_t row = 0; row < rows; ++row) {
        RowLosses losses;
        std::size_t wholeLength = 0;
        const std::span<const unsigned char> value = statement.bytesAt(0, row, wholeLength);
        if (!decodeWalkValue(value, wholeLength, block.data() + row * RECORD_SIZE, losses)) {
          return Outcome{Outcome::Kind::Refused, "",
                         "reading the register: record " + std::to_string(handedOut + row + 1) +
                             " came back in a form this program did not ask for"};
        }
        if (losses.nameCut) shape.recordsWithANameCut.push_back(handedOut + row + 1);
        if (losses.null) shape.recordsWithANull.push_back(handedOut + row + 1);
      }
      handedOut += rows;
      answered += rows;
      more = visit(RecordBlock(std::span<const unsigned char>(block.data(), rows * RECORD_SIZE)));
    }
    // A FETCH that the cursor could not fill reached its end.
    if (!more || answered < kRowsPerFetch) break;
  }
  return Outcome::done();
}

using ChangeKey = std::array<unsigned char, kChangeKeySize>;

// How long after sending a change whose answer was lost the desk goes on
// trying to learn whether the server made it; and the least time worth a
// try to connect (the driver's shortest bound).
constexpr std::chrono::seconds kLostAnswerBound{60};
constexpr std::chrono::seconds kShortestConnect{2};
// Between two tries when the server turned one away at once (restarting).
constexpr std::chrono::seconds kBetweenTries{1};

// Sends `change` with its key; `changed` is the count it answers with.
Outcome sendChange(DatabaseSession& session, const DatabaseRegister::KeyedChange& change, const ChangeKey& key,
                   std::int64_t& changed) {
  odbc::Statement statement;
  Outcome outcome = session.makeStatement(change.sql, statement);
  if (outcome.ok()) outcome = change.bind(statement);
  if (outcome.ok()) outcome = statement.setBytes(static_cast<unsigned short>(change.values + 1), key);
  if (outcome.ok()) outcome = statement.defineColumns(1, {odbc::Column::integer()});
  // In auto-commit mode: the answer comes only once the server committed.
  if (outcome.ok()) outcome = statement.execute();
  std::size_t rows = 0;
  if (outcome.ok()) outcome = statement.fetchBlock(rows);
  if (outcome.ok() && rows != 1) outcome = {Outcome::Kind::Refused, "", "the change's key was not stored"};
  if (outcome.ok()) changed = statement.integerAt(0, 0);
  return outcome;
}

// Whether the change of `key` was made, and what it changed.
Outcome lookUpChange(DatabaseSession& session, const ChangeKey& key, bool& made, std::int64_t& changed) {
  made = false;
  odbc::Statement statement;
  Outcome outcome = session.makeStatement(kLookUpChange, statement);
  if (outcome.ok()) outcome = statement.setBytes(1, key);
  if (outcome.ok()) outcome = statement.defineColumns(1, {odbc::Column::integer()});
  if (outcome.ok()) outcome = statement.execute();
  std::size_t rows = 0;
  if (outcome.ok()) outcome = statement.fetchBlock(rows);
  if (outcome.ok() && rows == 1) {
    made = true;
    changed = statement.integerAt(0, 0);
  }
  return outcome;
}

// After a lost answer, on a new connection: the change's key looked up,
// and the change sent again, with the same key, only when it is not
// there. A first sending still running on the server (its connection's
// end not yet seen there) holds the key uncommitted: the second's key
// waits for it, and fails as a duplicate once it commits (23505), so the
// key is looked up again. Either way the change is made once.
Outcome lookUpOrSendAgain(DatabaseSession& session, const DatabaseRegister::KeyedChange& change, const ChangeKey& key,
                          std::int64_t& changed) {
  bool made = false;
  Outcome outcome = lookUpChange(session, key, made, changed);
  if (!outcome.ok() || made) return outcome;
  outcome = sendChange(session, change, key, changed);
  if (outcome.sqlState != "23505") return outcome;
  const Outcome duplicate = outcome;
  outcome = lookUpChange(session, key, made, changed);
  return outcome.ok() && !made ? duplicate : outcome;
}

// Whether a failure after a lost answer still leaves it open whether the
// change was made: not reached, lost again, or a wait that ran out (on a
// first sending still running, perhaps). Any other answer settles it.
bool leavesItOpen(const Outcome& outcome) {
  return outcome.kind == Outcome::Kind::CannotConnect || outcome.kind == Outcome::Kind::ConnectionLost ||
         outcome.sqlState == "55P03" || outcome.sqlState == "57014" || outcome.sqlState == "40P01";
}

}  // namespace

DatabaseRegister::DatabaseRegister(std::string connectionString, WaitNotice silence, WaitNotice lockWait)
    : connectionString_(std::move(connectionString)), lockWait_(std::move(lockWait)), wait_(std::move(silence)) {}

DatabaseRegister::~DatabaseRegister() {
  // Saying goodbye to a server that went away must not end the process.
  BrokenPipesQuiet quiet;
  session_.reset();
}

Outcome DatabaseRegister::run(Work work, const std::function<Outcome(DatabaseSession&)>& body,
                              const WaitNotice* lockNotice, unsigned loginSeconds) {
  BrokenPipesQuiet quiet;
  // What a wait of this operation showed is gone before the screen goes on.
  struct NoticesEnd {
    ServerWait& wait;
    ~NoticesEnd() { wait.operationEnded(); }
  } noticesEnd{wait_};
  bool fresh = !session_;
  const auto connect = [this, loginSeconds] {
    session_.reset();
    auto made = std::make_unique<DatabaseSession>();
    Outcome outcome = made->connect(connectionString_, SessionWaits::Bounded, &wait_, loginSeconds);
    if (outcome.ok()) session_ = std::move(made);
    return outcome;
  };
  Outcome outcome = fresh ? connect() : Outcome::done();
  if (outcome.ok() && !fresh && work != Work::Reads) {
    {
      // Freed before its connection can be.
      odbc::Statement statement;
      outcome = session_->makeStatement(kConnectionStands, statement);
      if (outcome.ok()) outcome = statement.execute();
    }
    if (outcome.kind == Outcome::Kind::ConnectionLost) {
      fresh = true;
      outcome = connect();
    }
  }
  // Every operation starts outside a transaction, in auto-commit mode; one
  // that needs a transaction turns it off itself.
  if (outcome.ok()) outcome = session_->connection().setAutoCommit(true);
  if (outcome.ok()) outcome = body(*session_);
  if (session_ && session_->lockWaitCutShort(outcome)) {
    outcome = waitLongerForLocks(body, lockNotice != nullptr ? *lockNotice : lockWait_);
  }
  if (outcome.kind == Outcome::Kind::ConnectionLost && !fresh && work == Work::Reads) {
    outcome = connect();
    if (outcome.ok()) outcome = session_->connection().setAutoCommit(true);
    if (outcome.ok()) outcome = body(*session_);
  }
  // A failed operation may leave a transaction or a cursor behind it: the
  // next one starts on a new connection.
  if (!outcome.ok()) session_.reset();
  return outcome;
}

Outcome DatabaseRegister::changeOnce(const KeyedChange& change, std::int64_t& changed, const WaitNotice& notice) {
  using Clock = std::chrono::steady_clock;
  changed = 0;
  ChangeKey key{};
  if (!secureRandomBytes(key)) {
    return {Outcome::Kind::Refused, "", std::string(change.named) + ": the system gave no random bytes for its key"};
  }
  bool sent = false;
  Clock::time_point sentAt;
  Outcome outcome = run(Work::Changes, [&](DatabaseSession& session) {
    sent = true;
    sentAt = Clock::now();
    return sendChange(session, change, key, changed);
  }, &notice);
  // Any answer but a lost connection says whether the server made it.
  if (!sent || outcome.kind != Outcome::Kind::ConnectionLost) return outcome;
  const Outcome lost = outcome;
  std::string lastTry;
  for (;;) {
    const Clock::time_point triedAt = Clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(sentAt + kLostAnswerBound - triedAt);
    if (left < kShortestConnect) break;
    const auto loginSeconds = std::min<std::chrono::seconds::rep>(left.count(), odbc::Connection::kLoginTimeoutSeconds);
    outcome = run(
        Work::Changes,
        [&](DatabaseSession& session) { return lookUpOrSendAgain(session, change, key, changed); }, &notice,
        static_cast<unsigned>(loginSeconds));
    if (!leavesItOpen(outcome)) return outcome;
    lastTry = "; the last try: " + outcome.message;
    if (Clock::now() - triedAt < kBetweenTries) std::this_thread::sleep_for(kBetweenTries);
  }
  return {Outcome::Kind::ConnectionLost, lost.sqlState,
          std::string(change.named) +
              ": the answer was lost, and whether the server made the change could not be learnt within " +
              std::to_string(kLostAnswerBound.count()) + " s of sending it: " + lost.message + lastTry};
}

// Another session holds a lock that the operation needs, past the short
// bound: nothing was changed (the failed statement, or the transaction
// around it, is undone) and no record was handed out (a walk takes its
// locks as it opens its cursor, before its first FETCH, and holds them to
// its end). The screen says so, and the operation runs again with the long
// bound; the short one is set again after it, or the connection goes.
Outcome DatabaseRegister::waitLongerForLocks(const std::function<Outcome(DatabaseSession&)>& body,
                                             const WaitNotice& lockNotice) {
  wait_.sayLockWait(lockNotice);
  (void)session_->connection().rollback();
  Outcome outcome = session_->connection().setAutoCommit(true);
  if (outcome.ok()) outcome = session_->waitLongerForLocks();
  if (outcome.ok()) outcome = body(*session_);
  if (!outcome.ok()) return outcome;
  Outcome shortAgain = session_->connection().setAutoCommit(true);
  if (shortAgain.ok()) shortAgain = session_->waitShortForLocks();
  if (!shortAgain.ok()) session_.reset();
  return outcome;
}

bool DatabaseRegister::lookForTables(bool& missing) {
  missing = false;
  // A missing table is an answer, not a failure: the connection, in
  // auto-commit mode with nothing left open, is kept for the set-up or the
  // login that comes next.
  const Outcome outcome = run(Work::Reads, [&missing](DatabaseSession& session) {
    missing = false;
    odbc::Statement statement;
    Outcome outcome = session.makeStatement(kReadVersion, statement);
    if (outcome.ok()) outcome = statement.execute();
    if (isMissingTable(outcome)) {
      missing = true;
      return Outcome::done();
    }
    return outcome;
  });
  return outcome.ok() && !missing;
}

bool DatabaseRegister::exists() {
  // Only a table that the server says is not there makes set-up begin; a
  // server that cannot be asked may well hold a register.
  bool missing = false;
  (void)lookForTables(missing);
  return !missing;
}

SetUpObstacle DatabaseRegister::findSetUpObstacle() {
  // Whether the role may create the tables shows only when it tries; a
  // refusal leaves nothing behind.
  return {};
}

SetUpOutcome DatabaseRegister::setUp(const CredentialHeader& login, const WaitNotice& notice, std::string& reason) {
  // On the connection that exists() kept, when it still stands.
  bool sent = false;
  const Outcome outcome = run(Work::Changes, [&](DatabaseSession& session) {
    sent = true;
    Outcome outcome = session.connection().setAutoCommit(false);
    odbc::Statement statement;
    if (outcome.ok()) outcome = odbc::Statement::make(session.connection(), statement);
    if (outcome.ok()) outcome = makeTables(statement, login);
    if (outcome.ok()) outcome = session.connection().commit();
    if (!outcome.ok()) (void)session.connection().rollback();
    return outcome;
  }, &notice);
  if (outcome.ok()) return SetUpOutcome::Created;
  if (!sent) {
    reason = outcome.message;
    return SetUpOutcome::NothingWritten;
  }
  // Another desk's set-up that committed first makes this one's CREATE
  // fail (the table exists, or its name was taken in the catalogue while
  // this one waited); the whole transaction is undone either way. Tables
  // that certainly stand now are another desk's register, or this one's
  // when the connection dropped after the server took the commit: either
  // way the login goes on to them. Tables that cannot be seen are a failure.
  // The reason is the statement's that failed (a role that may not create
  // tables: the server's "permission denied for schema"). The failure let
  // the connection go, so they are looked for on a new one.
  bool missing = false;
  if (lookForTables(missing)) return SetUpOutcome::TakenMeanwhile;
  reason = outcome.message;
  return SetUpOutcome::Failed;
}

bool DatabaseRegister::putRightWhatKilledRunsLeft() {
  // A transaction that a killed desk left is undone by the server.
  return true;
}

RegisterOutcome DatabaseRegister::opens(Purpose purpose) {
  const Outcome outcome = run(Work::Reads, [purpose](DatabaseSession& session) {
    odbc::Statement statement;
    Outcome outcome = odbc::Statement::make(session.connection(), statement);
    int version = kSchemaVersion;
    if (outcome.ok()) outcome = checkVersion(statement, &version);
    const bool changes = purpose != Purpose::Reading;
    if (outcome.ok() && changes && version < kSchemaVersion) outcome = stepLayout(session, statement);
    if (outcome.ok() && changes) outcome = checkRights(session, rightsFor(purpose), purpose);
    return outcome;
  });
  if (!outcome.ok()) return failed(RegisterOutcome::Kind::NotOpened, outcome);
  return RegisterOutcome::done();
}

RegisterOutcome DatabaseRegister::readLogin(CredentialHeader& login, std::size_t& loginBytes) {
  login = {};
  loginBytes = 0;
  const Outcome outcome = run(Work::Reads, [&](DatabaseSession& session) {
    return readLoginWith(session, login, loginBytes);
  });
  if (!outcome.ok()) {
    login = {};
    loginBytes = 0;
    return failed(RegisterOutcome::Kind::NotOpened, outcome);
  }
  return RegisterOutcome::done();
}

RegisterOutcome DatabaseRegister::replaceLogin(const CredentialHeader& login, const WaitNotice& notice) {
  const auto bindIt = [&login](odbc::Statement& statement) { return bindLogin(statement, login); };
  std::int64_t rows = 0;
  Outcome outcome = changeOnce({"replacing the login", kReplaceLogin, 2, bindIt}, rows, notice);
  // A login row that another program removed is put back.
  if (outcome.ok() && rows == 0) outcome = changeOnce({"putting the login back", kPutBackLogin, 2, bindIt}, rows, notice);
  if (!outcome.ok()) return changeFailed(outcome);
  return RegisterOutcome::done();
}

RegisterOutcome DatabaseRegister::appendRecord(const BookRecord& record, const WaitNotice& notice) {
  std::int64_t rows = 0;
  const Outcome outcome = changeOnce(
      {"adding a record", kAddRecord, 7, [&record](odbc::Statement& statement) { return bindRecord(statement, 1, record); }},
      rows, notice);
  if (!outcome.ok()) return changeFailed(outcome);
  if (rows != 1) {
    return RegisterOutcome::failed(RegisterOutcome::Kind::WriteFailed, "adding a record: the order row is missing");
  }
  return RegisterOutcome::done();
}

RegisterOutcome DatabaseRegister::walkInATransaction(const std::function<Outcome(DatabaseSession&)>& begin,
                                                     const RecordVisitor& visit, RegisterShape& shape) {
  shape = {};
  bool endedCleanly = true;
  bool layoutKnown = false;
  std::uint64_t handedOut = 0;
  // A cursor lives in a transaction; it reads the register as it stood when
  // it was opened, however long the walk takes.
  const auto walk = [&](DatabaseSession& session) {
    Outcome outcome = session.connection().setAutoCommit(false);
    if (outcome.ok()) outcome = begin(session);
    if (outcome.ok()) outcome = walkWith(session, visit, shape, layoutKnown, handedOut);
    if (!outcome.ok()) return outcome;
    // Nothing was changed: ending the transaction closes the cursor. Every
    // record was handed out; a connection that cannot end it is let go, and
    // the server closes the cursor as the connection goes.
    endedCleanly = session.connection().rollback().ok();
    return Outcome::done();
  };
  // A kept connection found lost before any record was handed out is
  // connected again and the walk begun again, as any read is; one lost
  // after that is the walk's failure, never a walk begun again, which would
  // hand the records out twice.
  const Outcome outcome = run(Work::Reads, [&](DatabaseSession& session) {
    Outcome walked = walk(session);
    if (walked.kind == Outcome::Kind::ConnectionLost && handedOut > 0) walked.kind = Outcome::Kind::Refused;
    return walked;
  });
  if (!endedCleanly) {
    BrokenPipesQuiet quiet;
    session_.reset();
  }
  // Tables that are not there or of a layout this program does not read
  // do not open, as for opens().
  if (!outcome.ok() && !layoutKnown) return failed(RegisterOutcome::Kind::NotOpened, outcome);
  if (!outcome.ok()) return readFailed(outcome);
  return RegisterOutcome::done();
}

RegisterOutcome DatabaseRegister::forEachRecord(const RecordVisitor& visit, RegisterShape& shape) {
  return walkInATransaction([](DatabaseSession&) { return Outcome::done(); }, visit, shape);
}

RegisterOutcome DatabaseRegister::readAtOneMoment(CredentialHeader& login, const RecordVisitor& visit,
                                                  RegisterShape& shape) {
  login = {};
  // One read-only transaction of repeatable read: the login and every
  // record as the same commit left them, however long the walk takes.
  return walkInATransaction(
      [&](DatabaseSession& session) {
        Outcome outcome = Outcome::done();
        {
          odbc::Statement statement;
          outcome = session.makeStatement(kReadAtOneMoment, statement);
          if (outcome.ok()) outcome = statement.execute();
        }
        std::size_t loginBytes = 0;
        if (outcome.ok()) outcome = readLoginWith(session, login, loginBytes);
        return outcome;
      },
      visit, shape);
}

RegisterOutcome DatabaseRegister::findFirstRecordNamed(std::string_view bookName, std::optional<RecordBytes>& match) {
  match.reset();
  const Outcome outcome = run(Work::Reads, [&](DatabaseSession& session) {
    match.reset();
    odbc::Statement statement;
    const std::optional<std::string> following =
        bookName.size() == kNameSize - 1 ? followingEveryExtensionOf(bookName) : std::nullopt;
    Outcome outcome = session.makeStatement(following ? std::string_view(kFindNamedOrCut) : kFindNamed, statement);
    if (outcome.ok()) outcome = statement.setBytes(1, bookName);
    if (outcome.ok() && following) outcome = statement.setBytes(2, bookName);
    if (outcome.ok() && following) outcome = statement.setBytes(3, *following);
    if (outcome.ok()) outcome = defineRecordColumns(statement, 1);
    if (outcome.ok()) outcome = statement.execute();
    std::size_t rows = 0;
    if (outcome.ok()) outcome = statement.fetchBlock(rows);
    if (outcome.ok() && rows == 1) {
      RecordBytes bytes{};
      (void)encodeRow(statement, 0, bytes.data());
      match = bytes;
    }
    return outcome;
  });
  if (!outcome.ok()) {
    match.reset();
    return readFailed(outcome);
  }
  return RegisterOutcome::done();
}

RegisterOutcome DatabaseRegister::deleteRecordsWithId(std::optional<std::uint32_t> bookId, bool& anyDeleted,
                                                      const WaitNotice& notice) {
  anyDeleted = false;
  std::int64_t rows = 0;
  Outcome outcome = Outcome::done();
  // An entry that names no record removes none; the register is still
  // reached, as for any delete.
  if (!bookId) outcome = run(Work::Changes, [](DatabaseSession&) { return Outcome::done(); }, &notice);
  if (bookId) {
    outcome = changeOnce({"deleting records", kDeleteWithId, 1,
                          [id = *bookId](odbc::Statement& statement) { return statement.setInteger(1, id); }},
                         rows, notice);
  }
  if (!outcome.ok()) return changeFailed(outcome);
  anyDeleted = rows > 0;
  return RegisterOutcome::done();
}

}  // namespace desk
