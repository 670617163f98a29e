/*
 * Owns the ODBC environment, connection and statement handles, and turns failed driver calls into
 * an Outcome that carries the SQLSTATE and the driver's messages. An Environment is made first, a
 * Connection is opened from it, and Statements are made on that Connection; a Statement keeps a
 * pointer to its Connection, which must therefore stay where it is and outlive it. A statement
 * runs in one of two ways: setText, the numbered setters and execute, or prepareRows, the setters
 * by column and row, and executePrepared. Results are then read in blocks, by defineColumns,
 * fetchBlock and the accessors. Connecting, running a statement, commit and rollback go through
 * Connection::waited, so that a ServerWait can stand between the caller and the server.
 */
#include "database/odbc.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <utility>

#include "database/connection_string.h"

namespace desk::odbc {
namespace {

// The driver writes its count of fetched rows, a SQLULEN, straight into the std::uint64_t of
// rowsFetched_, so the two must have the same size.
static_assert(sizeof(SQLULEN) == sizeof(std::uint64_t));

void replaceAll(std::string& text, const std::string& secret) {
  // An empty secret would be found at each position, and the text would grow by three characters a
  // turn without end.
  if (secret.empty()) return;
  // The search goes on after the three asterisks just written, so a secret that is itself "*" is
  // not found again in its own mask.
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
    text.replace(at, secret.size(), "***");
  }
}

// SQLSTATEs that say the connection is gone: the class 08 of the standard,
// and the server's own codes for a shutdown and a crash of the server.
bool isConnectionState(const std::string& state) {
  // "08S01" counts by its first two characters. An empty state, from a call that left no
  // diagnostics, does not count as a lost connection.
  return state.starts_with("08") || state == "57P01" || state == "57P02" || state == "57P03";
}

// The diagnostics of a failed call, gathered into one Outcome.
Outcome diagnose(SQLSMALLINT handleType, SQLHANDLE handle, const char* operation, Outcome::Kind kind) {
  // Must run before another ODBC call on the same handle, because such a call discards the
  // diagnostics of the one that failed.
  Outcome outcome;
  outcome.kind = kind;
  std::string messages;
  // Diagnostic records are numbered from 1, and the loop ends at the first number for which the
  // driver has none.
  for (SQLSMALLINT record = 1;; ++record) {
    SQLCHAR state[6] = {};
    SQLINTEGER nativeError = 0;
    SQLCHAR text[1024] = {};
    SQLSMALLINT textLength = 0;
    // A message longer than the buffer comes back cut, with SQL_SUCCESS_WITH_INFO, and is still
    // taken.
    const SQLRETURN result =
        SQLGetDiagRec(handleType, handle, record, state, &nativeError, text, sizeof text, &textLength);
    if (!SQL_SUCCEEDED(result)) break;
    // The first record's state stands for the whole failure and later decides its kind; the states
    // of further records appear just in the message.
    if (outcome.sqlState.empty()) outcome.sqlState = reinterpret_cast<const char*>(state);
    if (!messages.empty()) messages += "; ";
    // Two records come out as "[08001] first text; [08S01] second text".
    messages += "[";
    messages += reinterpret_cast<const char*>(state);
    messages += "] ";
    messages += reinterpret_cast<const char*>(text);
    while (!messages.empty() && (messages.back() == '\n' || messages.back() == ' ')) messages.pop_back();
  }
  if (messages.empty()) messages = handle == nullptr ? "no handle" : "the driver gave no reason";
  outcome.message = std::string(operation) + ": " + messages;
  return outcome;
}

// Whether the driver says the connection is gone: a driver may give a lost
// connection a general SQLSTATE, but the connection itself knows.
bool connectionIsDead(SQLHDBC handle) {
  // Stays false when the attribute cannot be read, so a driver that does not answer this question
  // is not taken for a lost connection.
  SQLUINTEGER dead = SQL_CD_FALSE;
  return SQL_SUCCEEDED(SQLGetConnectAttr(handle, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) && dead == SQL_CD_TRUE;
}

// How a failure's kind is told.
enum class KindBy {
  State,            // its SQLSTATE: a connection that is gone, or a refusal
  StateOrDeadness,  // the same, and ConnectionLost whenever the connection says it is dead
};

// A failed call of `operation` on `handle` (of `handleType`), reported on
// behalf of `connection`: the diagnostics in one Outcome of kind `kind`,
// with any password of the connection masked.
Outcome failed(const Connection& connection, SQLSMALLINT handleType, SQLHANDLE handle, const char* operation,
               Outcome::Kind kind) {
  Outcome outcome = diagnose(handleType, handle, operation, kind);
  // The driver's text may quote parts of the connection string, so the message is masked here,
  // before a caller sees it.
  outcome.message = connection.masked(std::move(outcome.message));
  return outcome;
}

// The same, its kind told as `by` says.
Outcome failed(const Connection& connection, SQLSMALLINT handleType, SQLHANDLE handle, const char* operation,
               KindBy by) {
  Outcome outcome = failed(connection, handleType, handle, operation, Outcome::Kind::Refused);
  // Asked after the diagnostics are gathered: when the failed call was on the connection's own
  // handle, this question would discard them.
  const bool dead = by == KindBy::StateOrDeadness && connectionIsDead(connection.handle());
  if (dead || isConnectionState(outcome.sqlState)) outcome.kind = Outcome::Kind::ConnectionLost;
  return outcome;
}

}  // namespace

std::string maskPasswords(std::string_view connectionString) { return ConnectionString(connectionString).masked(); }

// Environment

Outcome Environment::make(Environment& out) {
  // Built in a local, so that `out` changes only on success and an early return frees the handle
  // through the destructor.
  Environment made;
  SQLHENV handle = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle))) {
    // Without an environment handle there is nothing to read diagnostics from, hence the fixed
    // text.
    return {Outcome::Kind::CannotConnect, "", "allocating the ODBC environment: the driver manager refused"};
  }
  made.handle_ = handle;
  // The version has to be set before a connection is allocated from this environment; the driver
  // manager refuses the allocation otherwise.
  const SQLRETURN result =
      SQLSetEnvAttr(handle, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(result)) {
    return diagnose(SQL_HANDLE_ENV, handle, "asking for ODBC 3", Outcome::Kind::CannotConnect);
  }
  out = std::move(made);
  return Outcome::done();
}

Environment::Environment(Environment&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Environment& Environment::operator=(Environment&& other) noexcept {
  if (this != &other) {
    // The handle held so far is freed before the new one replaces it, and `other` is left with
    // null, so one object at a time owns a handle.
    if (handle_ != nullptr) SQLFreeHandle(SQL_HANDLE_ENV, handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Environment::~Environment() {
  if (handle_ != nullptr) SQLFreeHandle(SQL_HANDLE_ENV, handle_);
}

// Connection

Outcome Connection::open(const Environment& environment, std::string_view connectionString, Connection& out,
                         ServerWait* wait, unsigned loginSeconds) {
  Connection made;
  made.wait_ = wait;
  const ConnectionString parsed(connectionString);
  // Kept before the first call that can fail, since failed() masks messages with the passwords of
  // `made`.
  made.passwords_ = parsed.secrets();
  const std::string connecting = "connecting with " + parsed.masked();
  SQLHDBC handle = SQL_NULL_HDBC;
  SQLRETURN result = SQLAllocHandle(SQL_HANDLE_DBC, environment.handle(), &handle);
  if (!SQL_SUCCEEDED(result)) {
    // No connection handle exists yet, so the driver manager leaves its reasons on the
    // environment's handle.
    return failed(made, SQL_HANDLE_ENV, environment.handle(), connecting.c_str(), Outcome::Kind::CannotConnect);
  }
  made.handle_ = handle;
  // The login timeout affects only a connection that is still to be made, so it is set before
  // SQLDriverConnect. In ODBC, 0 means waiting without a limit.
  result = SQLSetConnectAttr(handle, SQL_ATTR_LOGIN_TIMEOUT,
                             reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginSeconds)), 0);
  if (!SQL_SUCCEEDED(result)) {
    return failed(made, SQL_HANDLE_DBC, handle, connecting.c_str(), Outcome::Kind::CannotConnect);
  }
  // The length goes to the driver as a SQLSMALLINT, whose largest value is 32767; 32768 would
  // arrive as a negative number.
  if (connectionString.size() > 32767) {
    return {Outcome::Kind::CannotConnect, "", connecting + ": the connection string is longer than ODBC takes"};
  }
  // A copy of its own, because SQLDriverConnect takes a pointer to characters that are not const.
  std::string text(connectionString);
  // The driver puts its completed form of the string here, which can repeat the password. Nothing
  // reads it, so a form cut to this size does no harm to the connecting.
  SQLCHAR completed[1024];
  SQLSMALLINT completedLength = 0;
  // The PostgreSQL driver reads and sets the C locale while it connects,
  // which is not safe in two threads at once: connections are made one at
  // a time. (The desk makes one call at a time; this keeps the seam safe
  // for more.)
  static std::mutex connectingMutex;
  std::unique_lock<std::mutex> oneAtATime(connectingMutex);
  (void)made.waited({}, [&] {
    // With SQL_DRIVER_NOPROMPT the driver shows no dialog: a string that lacks something needed
    // fails instead. `result` keeps the full return code, which is why the bool from waited() is
    // dropped.
    result = SQLDriverConnect(handle, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                              static_cast<SQLSMALLINT>(text.size()), completed, sizeof completed, &completedLength,
                              SQL_DRIVER_NOPROMPT);
    return SQL_SUCCEEDED(result);
  });
  oneAtATime.unlock();
  std::fill(text.begin(), text.end(), '\0');
  if (!SQL_SUCCEEDED(result)) {
    // The diagnostics are read before the handle is freed below, as they go with it.
    Outcome outcome = failed(made, SQL_HANDLE_DBC, handle, connecting.c_str(), Outcome::Kind::CannotConnect);
    // Never connected: nothing to disconnect.
    SQLFreeHandle(SQL_HANDLE_DBC, std::exchange(made.handle_, nullptr));
    return outcome;
  }
  std::fill(std::begin(completed), std::end(completed), SQLCHAR{0});
  out = std::move(made);
  return Outcome::done();
}

Connection::Connection(Connection&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      passwords_(std::move(other.passwords_)),
      autoCommit_(other.autoCommit_),
      wait_(other.wait_),
      queryTimeoutSeconds_(other.queryTimeoutSeconds_) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // Closed before the other fields are replaced: close() decides by the old autoCommit_ whether
    // to roll back, and masks with the old passwords_.
    if (handle_ != nullptr) (void)close();
    handle_ = std::exchange(other.handle_, nullptr);
    passwords_ = std::move(other.passwords_);
    autoCommit_ = other.autoCommit_;
    wait_ = other.wait_;
    queryTimeoutSeconds_ = other.queryTimeoutSeconds_;
  }
  return *this;
}

bool Connection::waited(std::string_view text, const std::function<bool()>& call) {
  // The callers' lambdas write to their local variables by reference, so run() must not return
  // before the call has ended. Without a ServerWait the call runs directly in the caller's thread.
  return wait_ != nullptr ? wait_->run(text, call) : call();
}

Connection::~Connection() {
  // The outcome is dropped here; a caller that wants to know of a failed disconnect calls close()
  // itself first.
  if (handle_ != nullptr) (void)close();
}

std::string Connection::masked(std::string message) const {
  for (const std::string& password : passwords_) replaceAll(message, password);
  return message;
}

Outcome Connection::setAutoCommit(bool on) {
  // Turning it on ends a transaction that is open: a round trip.
  SQLRETURN result = SQL_SUCCESS;
  (void)waited({}, [&] {
    // Turning auto-commit off opens no transaction at once: ODBC begins one with the next
    // statement that needs it.
    result = SQLSetConnectAttr(
        handle_, SQL_ATTR_AUTOCOMMIT,
        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)), 0);
    return SQL_SUCCEEDED(result);
  });
  if (!SQL_SUCCEEDED(result)) {
    return failed(*this, SQL_HANDLE_DBC, handle_, on ? "ending the transaction mode" : "beginning a transaction",
                  KindBy::State);
  }
  // Changed only once the driver has agreed, because close() relies on it to know whether a
  // transaction may be open.
  autoCommit_ = on;
  return Outcome::done();
}

Outcome Connection::endTransaction(short completion, const char* operation) {
  // Auto-commit stays as it was, so after a commit or rollback with it off the next statement
  // begins a new transaction.
  SQLRETURN result = SQL_SUCCESS;
  if (waited({}, [&] {
        result = SQLEndTran(SQL_HANDLE_DBC, handle_, completion);
        return SQL_SUCCEEDED(result);
      })) {
    return Outcome::done();
  }
  // A commit reported as ConnectionLost may or may not have taken effect, as the answer can be
  // lost after the server did the work.
  return failed(*this, SQL_HANDLE_DBC, handle_, operation, KindBy::StateOrDeadness);
}

Outcome Connection::commit() { return endTransaction(SQL_COMMIT, "committing"); }
Outcome Connection::rollback() { return endTransaction(SQL_ROLLBACK, "rolling back"); }

Outcome Connection::close() {
  // Makes a second close harmless, as well as one on a connection that was never opened or was
  // moved from.
  if (handle_ == nullptr) return Outcome::done();
  // A transaction still open is one that failed part way: it is undone, so
  // that disconnecting cannot be taken for a commit.
  if (!autoCommit_) (void)SQLEndTran(SQL_HANDLE_DBC, handle_, SQL_ROLLBACK);
  Outcome outcome;
  // Disconnecting also frees the statement handles still allocated on this connection, so
  // Statements must be destroyed before it.
  const SQLRETURN result = SQLDisconnect(handle_);
  if (!SQL_SUCCEEDED(result)) {
    outcome = failed(*this, SQL_HANDLE_DBC, handle_, "disconnecting", Outcome::Kind::ConnectionLost);
  }
  // Freed and set to null even when disconnecting failed, so that the destructor does not try
  // again.
  SQLFreeHandle(SQL_HANDLE_DBC, std::exchange(handle_, nullptr));
  return outcome;
}

// Statement

struct Statement::Parameter {
  // The driver keeps the addresses of `integer`, the bytes and `indicator` and reads them when the
  // statement runs. Each Parameter is therefore allocated on its own, and stays in place when
  // parameters_ grows or the Statement is moved.
  bool isBytes = false;
  std::int64_t integer = 0;
  std::vector<unsigned char> bytes;
  SQLLEN indicator = 0;
};

// Serves both for the columns of a result and for the parameters of a prepared block. The values
// lie end to end: with a width of 32, row 3 starts at byte 96.
struct Statement::ColumnBuffer {
  Column column;
  std::vector<unsigned char> values;  // `rows` values of column.width bytes
  std::vector<SQLLEN> indicators;     // the length of each, or SQL_NULL_DATA

  // One buffer for each of `columns`, `rows` values deep, into `out`.
  static void sizeFor(std::span<const Column> columns, std::size_t rows, std::vector<ColumnBuffer>& out) {
    out.clear();
    out.reserve(columns.size());
    for (const Column& each : columns) {
      ColumnBuffer& buffer = out.emplace_back();
      buffer.column = each;
      // With the zeroes here and in the indicators, a prepared parameter that was never set is
      // sent as 0 or as an empty value, not as NULL.
      buffer.values.assign(each.width * rows, 0);
      buffer.indicators.assign(rows, 0);
    }
  }
};

Outcome Statement::make(Connection& connection, Statement& out) {
  Statement made;
  SQLHSTMT handle = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection.handle(), &handle))) {
    return failed(connection, SQL_HANDLE_DBC, connection.handle(), "making a statement", KindBy::State);
  }
  made.handle_ = handle;
  // Set before the first use of failure(), which reaches the connection through it.
  made.connection_ = &connection;
  // On the heap, so that the address given to the driver in defineColumns still holds after the
  // Statement is moved.
  made.rowsFetched_ = std::make_unique<std::uint64_t>(0);
  if (connection.queryTimeout() > 0) {
    const SQLRETURN result = SQLSetStmtAttr(
        handle, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(connection.queryTimeout())),
        0);
    if (!SQL_SUCCEEDED(result)) return made.failure(result, "setting the query timeout");
  }
  out = std::move(made);
  return Outcome::done();
}

Statement::Statement() = default;

// The driver's bound addresses survive the move, since the vectors and unique_ptrs hand over their
// heap blocks without moving the contents.
Statement::Statement(Statement&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      connection_(std::exchange(other.connection_, nullptr)),
      parameters_(std::move(other.parameters_)),
      text_(std::move(other.text_)),
      columns_(std::move(other.columns_)),
      rowsPerBlock_(std::exchange(other.rowsPerBlock_, 0)),
      parameterColumns_(std::move(other.parameterColumns_)),
      parameterRows_(std::exchange(other.parameterRows_, 0)),
      rowsFetched_(std::move(other.rowsFetched_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // Goes before the buffers are replaced, so that no live handle is bound to memory already
    // released.
    if (handle_ != nullptr) SQLFreeHandle(SQL_HANDLE_STMT, handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    connection_ = std::exchange(other.connection_, nullptr);
    parameters_ = std::move(other.parameters_);
    text_ = std::move(other.text_);
    columns_ = std::move(other.columns_);
    rowsPerBlock_ = std::exchange(other.rowsPerBlock_, 0);
    parameterColumns_ = std::move(other.parameterColumns_);
    parameterRows_ = std::exchange(other.parameterRows_, 0);
    rowsFetched_ = std::move(other.rowsFetched_);
  }
  return *this;
}

Statement::~Statement() {
  if (handle_ != nullptr) SQLFreeHandle(SQL_HANDLE_STMT, handle_);
}

Outcome Statement::failure(short result, const char* operation) {
  // Diagnostics cannot be read from an invalid handle. This also returns before connection_ is
  // used, which is null in a Statement that was moved from.
  if (result == SQL_INVALID_HANDLE) return {Outcome::Kind::Refused, "", std::string(operation) + ": invalid handle"};
  return failed(*connection_, SQL_HANDLE_STMT, handle_, operation, KindBy::StateOrDeadness);
}

Outcome Statement::setText(std::string_view sql) {
  (void)SQLFreeStmt(handle_, SQL_CLOSE);
  // The driver forgets the bound addresses first, here and with SQL_UNBIND, and only then are the
  // buffers behind them cleared.
  SQLRETURN result = SQLFreeStmt(handle_, SQL_RESET_PARAMS);
  if (!SQL_SUCCEEDED(result)) return failure(result, "forgetting the parameters");
  result = SQLFreeStmt(handle_, SQL_UNBIND);
  if (!SQL_SUCCEEDED(result)) return failure(result, "forgetting the columns");
  parameters_.clear();
  columns_.clear();
  parameterColumns_.clear();
  // Zero means that nothing is prepared, and makes executePrepared refuse.
  parameterRows_ = 0;
  // Kept as a member because execute() sends it later and waited() is given it at each run.
  text_.assign(sql);
  return Outcome::done();
}

Outcome Statement::prepareRows(std::string_view sql, std::size_t rows, std::span<const Column> columns) {
  Outcome outcome = setText(sql);
  if (!outcome.ok()) return outcome;
  // With 4 columns, 8191 rows make 32764 parameters and pass, while 8192 rows make 32768 and are
  // refused. The count also has to fit the driver's parameter numbers.
  if (rows == 0 || columns.empty() || rows * columns.size() > 32767) {
    return {Outcome::Kind::Refused, "", "preparing a statement of " + std::to_string(rows) + " rows of " +
                                            std::to_string(columns.size()) + " parameters: not a count ODBC takes"};
  }
  SQLRETURN result =
      SQLPrepare(handle_, reinterpret_cast<SQLCHAR*>(text_.data()), static_cast<SQLINTEGER>(text_.size()));
  if (!SQL_SUCCEEDED(result)) return failure(result, "preparing a statement");
  ColumnBuffer::sizeFor(columns, rows, parameterColumns_);
  parameterRows_ = rows;
  // Numbers run from 1 along each row, then on to the next, and the markers in `sql` must stand in
  // that order. With 3 columns, column 1 of row 2, both counted from 0, is number 2 * 3 + 1 + 1 =
  // 8.
  SQLUSMALLINT number = 1;
  for (std::size_t row = 0; row < rows; ++row) {
    for (ColumnBuffer& buffer : parameterColumns_) {
      const std::size_t width = buffer.column.width;
      // The driver gets the address and reads the value at each run, so setIntegerAt and
      // setBytesAt can refill the block without binding again.
      SQLPOINTER value = buffer.values.data() + row * width;
      if (buffer.column.type == Column::Type::Integer) {
        // The null indicator pointer means an integer here is never NULL. The place is found by
        // the column's width, but setIntegerAt steps by 8 bytes, so an Integer column must have
        // width 8.
        result = SQLBindParameter(handle_, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, value, 0, nullptr);
      } else {
        result = SQLBindParameter(handle_, number, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, width, 0, value,
                                  static_cast<SQLLEN>(width), &buffer.indicators[row]);
      }
      if (!SQL_SUCCEEDED(result)) {
        // Taken before the parameters are reset, which would discard the diagnostics.
        Outcome failedBinding = failure(result, "binding a parameter");
        (void)SQLFreeStmt(handle_, SQL_RESET_PARAMS);
        parameterColumns_.clear();
        parameterRows_ = 0;
        return failedBinding;
      }
      ++number;
    }
  }
  return Outcome::done();
}

Outcome Statement::setIntegerAt(std::size_t column, std::size_t row, std::int64_t value) {
  // Column and row count from 0 here, unlike the parameter numbers of setInteger and setBytes,
  // which count from 1.
  if (column >= parameterColumns_.size() || row >= parameterRows_ ||
      parameterColumns_[column].column.type != Column::Type::Integer) {
    return {Outcome::Kind::Refused, "", "setting a parameter: no integer parameter in that place"};
  }
  std::memcpy(parameterColumns_[column].values.data() + row * sizeof value, &value, sizeof value);
  return Outcome::done();
}

Outcome Statement::setBytesAt(std::size_t column, std::size_t row, std::span<const unsigned char> value) {
  if (column >= parameterColumns_.size() || row >= parameterRows_ ||
      parameterColumns_[column].column.type != Column::Type::Bytes) {
    return {Outcome::Kind::Refused, "", "setting a parameter: no bytes parameter in that place"};
  }
  ColumnBuffer& buffer = parameterColumns_[column];
  const std::size_t width = buffer.column.width;
  if (value.size() > width) {
    return {Outcome::Kind::Refused, "",
            "setting a parameter: " + std::to_string(value.size()) + " bytes, where it holds " + std::to_string(width)};
  }
  // An empty span may have a null pointer, which memcpy must not be given even for 0 bytes.
  if (!value.empty()) std::memcpy(buffer.values.data() + row * width, value.data(), value.size());
  // The length hides what an earlier block left behind: "abc" written over "uvwxyz" leaves
  // "abcxyz" in the buffer, but with an indicator of 3 just "abc" is sent.
  buffer.indicators[row] = static_cast<SQLLEN>(value.size());
  return Outcome::done();
}

Outcome Statement::setBytesAt(std::size_t column, std::size_t row, std::string_view value) {
  return setBytesAt(column, row,
                    std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(value.data()), value.size()));
}

Outcome Statement::executePrepared() {
  if (parameterRows_ == 0) return {Outcome::Kind::Refused, "", "running a statement: none is prepared"};
  (void)SQLFreeStmt(handle_, SQL_CLOSE);
  SQLRETURN result = SQL_SUCCESS;
  if (connection_->waited(text_, [&] {
        result = SQLExecute(handle_);
        // ODBC 3 answers SQL_NO_DATA when an UPDATE or DELETE found no row to change; that is a
        // success here, and rowCount tells the number.
        return SQL_SUCCEEDED(result) || result == SQL_NO_DATA;
      })) {
    return Outcome::done();
  }
  return failure(result, "running a statement");
}

Outcome Statement::bindParameter(unsigned short number, std::unique_ptr<Parameter> parameter) {
  Parameter& bound = *parameter;
  SQLRETURN result;
  if (!bound.isBytes) {
    result = SQLBindParameter(handle_, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &bound.integer, 0,
                              nullptr);
  } else {
    // An empty value still needs a buffer to point at; its length stays 0.
    const std::size_t length = bound.bytes.size();
    if (bound.bytes.empty()) bound.bytes.push_back(0);
    // The size is declared as at least 1, while `length`, taken before the filler byte was added,
    // and the indicator keep the true 0 of an empty value.
    result = SQLBindParameter(handle_, number, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY,
                              std::max<SQLULEN>(length, 1), 0, bound.bytes.data(), static_cast<SQLLEN>(length),
                              &bound.indicator);
  }
  if (!SQL_SUCCEEDED(result)) return failure(result, "binding a parameter");
  // Owned here until setText clears the list, as the driver reads the value only at execute(). A
  // value bound again to the same number is added, and the earlier one stays in memory until then.
  parameters_.push_back(std::move(parameter));
  return Outcome::done();
}

Outcome Statement::setInteger(unsigned short number, std::int64_t value) {
  auto parameter = std::make_unique<Parameter>();
  parameter->integer = value;
  return bindParameter(number, std::move(parameter));
}

Outcome Statement::setBytes(unsigned short number, std::span<const unsigned char> value) {
  auto parameter = std::make_unique<Parameter>();
  parameter->isBytes = true;
  // Copied, so the caller's bytes need not outlive this call.
  parameter->bytes.assign(value.begin(), value.end());
  parameter->indicator = static_cast<SQLLEN>(value.size());
  return bindParameter(number, std::move(parameter));
}

Outcome Statement::setBytes(unsigned short number, std::string_view value) {
  return setBytes(number, std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(value.data()),
                                                         value.size()));
}

Outcome Statement::execute() {
  (void)SQLFreeStmt(handle_, SQL_CLOSE);
  // The bindings remain after a run, so the same text can be executed again with parameters that
  // are bound anew by number.
  SQLRETURN result = SQL_SUCCESS;
  if (connection_->waited(text_, [&] {
        result =
            SQLExecDirect(handle_, reinterpret_cast<SQLCHAR*>(text_.data()), static_cast<SQLINTEGER>(text_.size()));
        return SQL_SUCCEEDED(result) || result == SQL_NO_DATA;
      })) {
    return Outcome::done();
  }
  return failure(result, "running a statement");
}

Outcome Statement::rowCount(std::int64_t& rows) {
  // ODBC reports -1 when the driver does not know the count, and that is passed on as it is.
  SQLLEN count = 0;
  const SQLRETURN result = SQLRowCount(handle_, &count);
  if (!SQL_SUCCEEDED(result)) return failure(result, "counting the rows changed");
  rows = count;
  return Outcome::done();
}

Outcome Statement::defineColumns(std::size_t rowsPerBlock, std::initializer_list<Column> columns) {
  // Comes after setText, which drops the columns, and before fetchBlock. The old buffers are
  // unbound before they are cleared and sized anew.
  SQLRETURN result = SQLFreeStmt(handle_, SQL_UNBIND);
  if (!SQL_SUCCEEDED(result)) return failure(result, "forgetting the columns");
  columns_.clear();
  rowsPerBlock_ = rowsPerBlock;
  result = SQLSetStmtAttr(handle_, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
  if (!SQL_SUCCEEDED(result)) return failure(result, "reading by columns");
  // SQLFetch fills up to this many rows at once, so the buffers below are made exactly as deep.
  result = SQLSetStmtAttr(handle_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowsPerBlock), 0);
  if (!SQL_SUCCEEDED(result)) return failure(result, "setting the rows of a block");
  result = SQLSetStmtAttr(handle_, SQL_ATTR_ROWS_FETCHED_PTR, rowsFetched_.get(), 0);
  if (!SQL_SUCCEEDED(result)) return failure(result, "setting where the rows are counted");
  ColumnBuffer::sizeFor(std::span<const Column>(columns.begin(), columns.size()), rowsPerBlock, columns_);
  for (std::size_t index = 0; index < columns_.size(); ++index) {
    ColumnBuffer& buffer = columns_[index];
    const SQLSMALLINT cType = buffer.column.type == Column::Type::Integer ? SQL_C_SBIGINT : SQL_C_BINARY;
    // ODBC numbers columns from 1, whereas isNull, integerAt and bytesAt count them from 0.
    result = SQLBindCol(handle_, static_cast<SQLUSMALLINT>(index + 1), cType, buffer.values.data(),
                        static_cast<SQLLEN>(buffer.column.width), buffer.indicators.data());
    if (!SQL_SUCCEEDED(result)) return failure(result, "binding a column");
  }
  return Outcome::done();
}

Outcome Statement::fetchBlock(std::size_t& rows) {
  // Stays 0 at the end of the result, which is how a reading loop knows to stop: 1100 rows in
  // blocks of 512 come as 512, 512, 76 and then 0.
  rows = 0;
  *rowsFetched_ = 0;
  // Not through the connection's ServerWait: the PostgreSQL driver reads
  // the whole answer of a statement as it runs it (execute() waits for
  // it), so the rows come from memory here, and handing each block to the
  // calls' thread cost a View of 10^6 records a third of its time.
  const SQLRETURN result = SQLFetch(handle_);
  if (result == SQL_NO_DATA) return Outcome::done();
  // SQL_SUCCESS_WITH_INFO tells of values cut to their column's width
  // (01004); their whole length is in the indicators.
  if (!SQL_SUCCEEDED(result)) return failure(result, "reading rows");
  rows = static_cast<std::size_t>(*rowsFetched_);
  return Outcome::done();
}

Outcome Statement::nextResult(bool& more) {
  // Stays false when no result is left and on failure, so the Outcome tells the two apart. The
  // bound columns are kept for the next result; one of another shape needs defineColumns again.
  more = false;
  const SQLRETURN result = SQLMoreResults(handle_);
  if (result == SQL_NO_DATA) return Outcome::done();
  if (!SQL_SUCCEEDED(result)) return failure(result, "reading the next result");
  more = true;
  return Outcome::done();
}

Outcome Statement::closeResult() {
  // Ends the reading but keeps the text, the parameters and the columns. Unlike SQLCloseCursor,
  // this is no error when no result is open.
  const SQLRETURN result = SQLFreeStmt(handle_, SQL_CLOSE);
  if (!SQL_SUCCEEDED(result)) return failure(result, "ending a result");
  return Outcome::done();
}

bool Statement::isNull(std::size_t column, std::size_t row) const {
  // Neither index is checked: `column` must be one given to defineColumns, and `row` below the
  // count from the last fetchBlock.
  return columns_[column].indicators[row] == SQL_NULL_DATA;
}

std::int64_t Statement::integerAt(std::size_t column, std::size_t row) const {
  std::int64_t value = 0;
  // NULL reads as 0, so a caller that must tell it from a stored 0 asks isNull.
  if (isNull(column, row)) return value;
  std::memcpy(&value, columns_[column].values.data() + row * sizeof value, sizeof value);
  return value;
}

std::span<const unsigned char> Statement::bytesAt(std::size_t column, std::size_t row,
                                                  std::size_t& wholeLength) const {
  const ColumnBuffer& buffer = columns_[column];
  const SQLLEN indicator = buffer.indicators[row];
  if (indicator == SQL_NULL_DATA) {
    // NULL and an empty value look alike here, both with length 0; isNull tells them apart.
    wholeLength = 0;
    return {};
  }
  const std::size_t width = buffer.column.width;
  // SQL_NO_TOTAL: longer than the buffer, by how much the driver cannot tell.
  wholeLength = indicator == SQL_NO_TOTAL ? width + 1 : static_cast<std::size_t>(indicator);
  // The span points into the buffer and holds until the next fetchBlock or a change of columns. A
  // wholeLength above the width means the value was cut: 100 bytes in a column of 64 give a span
  // of 64 and a wholeLength of 100, or 65 with SQL_NO_TOTAL.
  return {buffer.values.data() + row * width, std::min(wholeLength, width)};
}

}  // namespace desk::odbc
