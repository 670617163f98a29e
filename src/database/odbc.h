// The ODBC calls, behind a thin seam of our own: one class per handle
// (environment, connection, statement), each owning its handle and freeing
// it in its destructor.
//
// Both builds speak the same API: unixODBC's driver manager on POSIX,
// the system's odbc32.dll on Windows. Nothing but odbc.cpp includes the
// ODBC headers.
//
// Calling sequence and error handling:
//
//   odbc::Environment environment;
//   odbc::Outcome outcome = odbc::Environment::make(environment);
//   odbc::Connection connection;
//   outcome = odbc::Connection::open(environment, connectionString, connection);
//   outcome = connection.setAutoCommit(false);       // a transaction of our own
//   odbc::Statement statement;
//   outcome = odbc::Statement::make(connection, statement);
//   outcome = statement.setText("DELETE FROM t WHERE id = ?");
//   statement.setInteger(1, id);                     // typed text only ever as a parameter
//   outcome = statement.execute();
//   outcome = statement.rowCount(count);
//   outcome = connection.commit();                   // done only once this succeeds
//
// A result is read a block of rows at a time into buffers that the statement
// owns, so that a result of any size takes the same memory:
//
//   statement.defineColumns(rowsPerBlock, {odbc::Column::integer(), odbc::Column::bytes(51)});
//   outcome = statement.execute();
//   std::size_t rows;
//   while ((outcome = statement.fetchBlock(rows)).ok() && rows > 0) {
//     statement.integerAt(0, row) ... statement.bytesAt(1, row) ...
//   }
//
// Many rows go to the server as one statement of many rows, prepared once
// and run again and again, its parameters bound once to buffers that the
// statement owns (a column of values for each of a row's parameters):
//
//   const odbc::Column columns[] = {odbc::Column::integer(), odbc::Column::bytes(50)};
//   outcome = statement.prepareRows("INSERT INTO t (id, name) VALUES (?, ?), (?, ?)", 2, columns);
//   while (...) {
//     outcome = statement.setIntegerAt(0, row, id);  // each row's values
//     outcome = statement.setBytesAt(1, row, name);
//     outcome = statement.executePrepared();
//   }
//
// Every call returns an Outcome; none throws and none hides a failure. A
// failed Outcome carries a kind for the caller to act on, the SQLSTATE and
// the driver's message, for whoever debugs it. A password that the
// connection string holds is masked wherever it would be reported.
//
// The destructors free what is still held without reporting: on a path that
// is already failing, or for a connection kept open until its owner ends
// (the desk's store keeps one). A connection still in a transaction is
// rolled back first, so that nothing half done is committed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/server_wait.h"

namespace desk::odbc {

struct Outcome {
  enum class Kind {
    Done,
    CannotConnect,   // the server could not be reached, or refused the login
    ConnectionLost,  // the connection dropped (or the server ended it) after it was made
    Refused,         // the server or the driver refused the statement (rights, syntax, a missing table, a constraint)
  };
  Kind kind = Kind::Done;
  std::string sqlState;  // five characters, empty when no diagnostic came
  std::string message;   // "operation: [SQLSTATE] driver's message"

  bool ok() const { return kind == Kind::Done; }
  static Outcome done() { return {}; }
};

// The connection string with every password's value replaced by "***"
// (database/connection_string.h says which values those are): what may be
// reported.
std::string maskPasswords(std::string_view connectionString);

class Environment {
 public:
  // Allocates the environment handle, for ODBC 3 behaviour.
  static Outcome make(Environment& out);

  Environment() = default;
  Environment(Environment&& other) noexcept;
  Environment& operator=(Environment&& other) noexcept;
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  ~Environment();

  void* handle() const { return handle_; }

 private:
  void* handle_ = nullptr;
};

class Connection {
 public:
  // A connection that takes longer than this to come up is reported as not
  // reached, rather than left to hang the desk on an unreachable host.
  static constexpr unsigned kLoginTimeoutSeconds = 30;

  // Connects with `connectionString`, never prompting, within
  // `loginSeconds`; a failure is CannotConnect whatever its SQLSTATE. The
  // connection starts in auto-commit mode: each statement is a transaction
  // of its own. Every call on it that waits for the server, connecting
  // included, goes through `wait` when one is given (server_wait.h), which
  // must outlive the connection.
  static Outcome open(const Environment& environment, std::string_view connectionString, Connection& out,
                      ServerWait* wait = nullptr, unsigned loginSeconds = kLoginTimeoutSeconds);

  Connection() = default;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  bool isOpen() const { return handle_ != nullptr; }

  // Off: the statements from here on form one transaction, until commit()
  // or rollback().
  Outcome setAutoCommit(bool on);
  Outcome commit();
  Outcome rollback();

  // Disconnects and frees the handle; a failure is reported.
  Outcome close();

  // The ODBC query timeout of the statements made from now on (0: none).
  void setQueryTimeout(unsigned seconds) { queryTimeoutSeconds_ = seconds; }
  unsigned queryTimeout() const { return queryTimeoutSeconds_; }

  // `call`, one ODBC call on this connection for the statement `text`,
  // through the connection's ServerWait if it has one.
  bool waited(std::string_view text, const std::function<bool()>& call);

  void* handle() const { return handle_; }
  // What the connection's diagnostics may say in place of a password.
  std::string masked(std::string message) const;

 private:
  Outcome endTransaction(short completion, const char* operation);

  void* handle_ = nullptr;
  std::vector<std::string> passwords_;
  bool autoCommit_ = true;
  ServerWait* wait_ = nullptr;
  unsigned queryTimeoutSeconds_ = 0;
};

// A column of a result, as its block buffers hold it.
struct Column {
  enum class Type { Integer, Bytes };
  Type type = Type::Integer;
  std::size_t width = 8;  // bytes per row: a value longer than that is cut, its whole length still told

  static constexpr Column integer() { return {Type::Integer, 8}; }
  static constexpr Column bytes(std::size_t width) { return {Type::Bytes, width}; }
};

class Statement {
 public:
  static Outcome make(Connection& connection, Statement& out);

  Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // The SQL that execute() runs, whose values stand as ? markers; forgets
  // the parameters and columns of the statement before. It is sent with
  // its parameters apart, in one round trip per execute(): the driver has
  // the server parse it as an unnamed statement, which needs no freeing.
  Outcome setText(std::string_view sql);

  // Parameter `number` (from 1) is a copy of `value`, sent as a 64-bit
  // integer or as binary bytes, never as SQL text.
  Outcome setInteger(unsigned short number, std::int64_t value);
  Outcome setBytes(unsigned short number, std::span<const unsigned char> value);
  Outcome setBytes(unsigned short number, std::string_view value);

  // Runs the statement's text with its parameters. A searched UPDATE or
  // DELETE that meets no row is Done.
  Outcome execute();

  // Prepares `sql`, whose markers stand for `rows` rows of the parameters
  // `columns`, in order: row r's parameter c is marker r * columns + c + 1.
  // Each is bound once, to a value of its column's buffers, which the
  // statement owns and setIntegerAt()/setBytesAt() fill; each
  // executePrepared() sends what they hold. The server parses and plans the
  // text once, at the first run, and keeps the plan for the runs after it
  // until the next setText() or prepareRows().
  //
  // One set of parameters a run, not ODBC's arrays of sets: the PostgreSQL
  // driver sends an array of sets as statements of text, one a set, which
  // the server parses and plans each on its own; measured, that is slower
  // than a statement of many rows prepared once, and more so the smaller
  // the rows.
  Outcome prepareRows(std::string_view sql, std::size_t rows, std::span<const Column> columns);
  // Row `row`'s value of parameter column `column` (from 0): an integer of
  // an Integer column, bytes of a Bytes column (at most its width). A value
  // of the wrong type or too long is Refused, and the buffer keeps what it
  // held.
  Outcome setIntegerAt(std::size_t column, std::size_t row, std::int64_t value);
  Outcome setBytesAt(std::size_t column, std::size_t row, std::span<const unsigned char> value);
  Outcome setBytesAt(std::size_t column, std::size_t row, std::string_view value);
  // Runs the prepared statement with the values the buffers hold.
  Outcome executePrepared();

  // The rows that the last UPDATE, INSERT or DELETE changed.
  Outcome rowCount(std::int64_t& rows);

  // The columns of the results to come, in order, read `rowsPerBlock` rows
  // at a time.
  Outcome defineColumns(std::size_t rowsPerBlock, std::initializer_list<Column> columns);

  // Reads the next block of rows of the result; `rows` is 0 at its end.
  Outcome fetchBlock(std::size_t& rows);

  // Moves on to the result of the next statement of a text that holds
  // several ("SELECT ...; FETCH ..."), forgetting what is left of this one;
  // `more` is false when there is none.
  Outcome nextResult(bool& more);

  // Ends the result, so that the statement can run again.
  Outcome closeResult();

  // Values of the block just fetched: column index from 0, row from 0. A
  // NULL reads as 0 and as no bytes (the buffer still holds whatever an
  // earlier block left there); isNull() tells it from a stored 0 or an
  // empty value.
  bool isNull(std::size_t column, std::size_t row) const;
  std::int64_t integerAt(std::size_t column, std::size_t row) const;
  // The bytes held, at most the column's width; `wholeLength` tells how
  // long the value is in the database.
  std::span<const unsigned char> bytesAt(std::size_t column, std::size_t row, std::size_t& wholeLength) const;

 private:
  struct Parameter;
  struct ColumnBuffer;

  Outcome failure(short result, const char* operation);
  Outcome bindParameter(unsigned short number, std::unique_ptr<Parameter> parameter);

  void* handle_ = nullptr;
  Connection* connection_ = nullptr;
  std::vector<std::unique_ptr<Parameter>> parameters_;
  std::string text_;
  std::vector<ColumnBuffer> columns_;
  std::size_t rowsPerBlock_ = 0;
  std::vector<ColumnBuffer> parameterColumns_;  // for prepareRows(): a value a row of each column
  std::size_t parameterRows_ = 0;
  std::unique_ptr<std::uint64_t> rowsFetched_;  // SQLULEN, where the driver writes the count
};

}  // namespace desk::odbc
