// Every statement that the database store sends, in one place: the tables
// of the register as set-up and lending-register's import make them, and
// the statements of the desk's operations and of the import. The tables are
// described in database_register.h; how the statements are sent (each value
// a parameter, never SQL text) in odbc.h.
//
// Making the tables, in one transaction: run each of kCreateTables and of
// kCreateChangeKeys in order, then kStoreVersion with kSchemaVersion and
// kStoreLogin with the login's 30 and 20 bytes (database_session.h:
// makeTables); a failure of any undoes them all at the rollback. Tables of
// layout version 1 become version 2 in one transaction too: kStepToVersion2,
// and kCreateChangeKeys when it changed the version row
// (database_session.h: stepToLatestLayout).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "register/record_format.h"

namespace desk {

// The version of the tables' layout that this program writes, and the
// oldest that it reads (and makes the latest before its first change).
inline constexpr int kSchemaVersion = 2;
inline constexpr int kOldestSchemaVersion = 1;

// The layout of version 1, made by set-up in one transaction. A book ID is
// the file's unsigned 32-bit number; the order row starts at 0, so the
// first record takes position 1.
inline constexpr std::string_view kCreateTables[] = {
    "CREATE TABLE lending_desk_schema (version integer NOT NULL)",
    "CREATE TABLE lending_desk_login ("
    " only_row smallint PRIMARY KEY CHECK (only_row = 1),"
    " username bytea NOT NULL CHECK (octet_length(username) = 30),"
    " verifier bytea NOT NULL CHECK (octet_length(verifier) = 20))",
    "CREATE TABLE lending_desk_order ("
    " only_row smallint PRIMARY KEY CHECK (only_row = 1),"
    " last_position bigint NOT NULL)",
    "CREATE TABLE lending_desk_records ("
    " position bigint PRIMARY KEY,"
    " book_id bigint NOT NULL CHECK (book_id BETWEEN 0 AND 4294967295),"
    " book_name bytea NOT NULL,"
    " author_name bytea NOT NULL,"
    " student_name bytea NOT NULL,"
    " issue_year integer NOT NULL,"
    " issue_month integer NOT NULL,"
    " issue_day integer NOT NULL)",
    // Search reads the first record of a name in position order from this
    // index alone; Delete finds its rows by the other.
    "CREATE INDEX lending_desk_records_by_name ON lending_desk_records (book_name, position)",
    "CREATE INDEX lending_desk_records_by_id ON lending_desk_records (book_id)",
    "INSERT INTO lending_desk_order (only_row, last_position) VALUES (1, 0)",
};
// What version 2 adds to version 1: a row for each change a desk made in
// the last day, under the change's key (random bytes that the desk drew for
// it), with the rows it changed, written in the change's own transaction.
// A desk whose answer was lost looks its key up there on a new connection
// (kLookUpChange). Made_at's index serves the pruning of every change
// (keyedChange).
inline constexpr std::string_view kCreateChangeKeys[] = {
    "CREATE TABLE lending_desk_changes ("
    " change_key bytea PRIMARY KEY,"
    " made_at timestamp with time zone NOT NULL,"
    " changed bigint NOT NULL)",
    "CREATE INDEX lending_desk_changes_by_age ON lending_desk_changes (made_at)",
};
inline constexpr std::string_view kStoreVersion = "INSERT INTO lending_desk_schema (version) VALUES (?)";
// Version 1 to 2. The version row stays locked until the commit, so a
// second desk stepping at the same time waits here, then finds the row at 2
// and changes nothing: one desk alone makes the table.
inline constexpr std::string_view kStepToVersion2 = "UPDATE lending_desk_schema SET version = 2 WHERE version = 1";

// The login: its username's and its verifier's bytes, parameters 1 and 2.
inline constexpr std::string_view kStoreLogin =
    "INSERT INTO lending_desk_login (only_row, username, verifier) VALUES (1, ?, ?)";
inline constexpr std::string_view kUpdateLogin =
    "UPDATE lending_desk_login SET username = ?, verifier = ? WHERE only_row = 1";

inline constexpr std::string_view kReadVersion = "SELECT version FROM lending_desk_schema";
inline constexpr std::string_view kReadLogin =
    "SELECT s.version, l.username, l.verifier"
    " FROM lending_desk_schema s LEFT JOIN lending_desk_login l ON l.only_row = 1";

// A record's columns, in the order their values are bound and read
// (database_session.h: bindRecord).
inline constexpr std::string_view kRecordColumns =
    "book_id, book_name, author_name, student_name, issue_year, issue_month, issue_day";

// The desk's statements.

// Run once on each new connection of the desk: the session's bounds on a
// wait, each set only where nothing set it before (the server's
// configuration, the role's or the database's own, or the connection
// string's options keep theirs). A statement ends after 30 s, with the
// server's error; a lock wait after 1 s, so that the desk can say that it
// waits for another session, and then waits kLongLockWait more
// (database_session.h: waitLongerForLocks); and the server's side of the
// link drops a desk that stopped answering after 20 s, which ends the
// transaction it held and frees its locks for the other desks. One row,
// one integer, so that every set_config runs at its first fetch: the sum of
// kStatementsBoundByTheDesk and kLocksBoundByTheDesk for the two bounds
// that this statement set.
inline constexpr std::int64_t kStatementsBoundByTheDesk = 1;
inline constexpr std::int64_t kLocksBoundByTheDesk = 2;
inline constexpr std::string_view kBoundSessionWaits =
    "SELECT coalesce(sum(CASE WHEN set_config(s.name, w.setting, false) IS NULL THEN 0"
    " WHEN s.name = 'statement_timeout' THEN 1 WHEN s.name = 'lock_timeout' THEN 2 ELSE 0 END), 0)"
    " FROM pg_settings s"
    " JOIN (VALUES ('statement_timeout', '30s'), ('lock_timeout', '1s'),"
    " ('tcp_keepalives_idle', '10'), ('tcp_keepalives_interval', '5'), ('tcp_keepalives_count', '2'),"
    " ('tcp_user_timeout', '20000')) AS w (name, setting) ON w.name = s.name"
    " WHERE s.source = 'default'";
// The statement bound above, as the ODBC query timeout of each of the
// desk's statements; the PostgreSQL driver sends it as that same setting,
// once, and other drivers may bound the wait on their side too.
inline constexpr unsigned kStatementBoundSeconds = 30;
// A lock wait that outlasted the short bound: the session waits this much
// more, 20 s in all, then the short bound again. The SQLSTATE of a lock
// wait that the bound ended.
inline constexpr std::string_view kLongLockWait = "SET lock_timeout = '19s'";
inline constexpr std::string_view kShortLockWait = "SET lock_timeout = '1s'";
inline constexpr std::string_view kLockWaitEnded = "55P03";

// Asked of a kept connection before a change or a walk: whether it stands.
inline constexpr std::string_view kConnectionStands = "SELECT 1";

// Every change is one statement, a transaction of its own in auto-commit
// mode, which writes the change's key with it: `parts` are the change's own
// parts of a WITH, the last of which, `made`, gives a row for each row it
// changed; the statement ends by storing the key (its last parameter) with
// the count of those rows, and answers with that count. So the key is there
// exactly when the change is. The same statement prunes the keys older than
// a day: a key is looked up within a minute of its change, and the table
// stays as small as a day's changes, however many desks make them. (A
// fixed number of keys kept would have to count them, and a burst of
// changes from many desks could push out a key still looked for.) Each
// change prunes the few keys that came of age since the one before it; two
// at the same moment that meet the same key, the second waits for the
// first's commit, then finds it gone.
inline std::string keyedChange(std::string_view parts) {
  return "WITH " + std::string(parts) +
         ", pruned AS (DELETE FROM lending_desk_changes WHERE made_at < now() - interval '1 day')"
         " INSERT INTO lending_desk_changes (change_key, made_at, changed)"
         " SELECT ?, now(), count(*) FROM made RETURNING changed";
}
// The key's length: random bytes enough that no two changes ever draw the
// same.
inline constexpr std::size_t kChangeKeySize = 16;
// The rows a change made, parameter 1 its key: no row when it was not made.
inline constexpr std::string_view kLookUpChange = "SELECT changed FROM lending_desk_changes WHERE change_key = ?";

// Adds a record: it takes the next position from the order row, which
// stays locked until the commit, so a second desk's Add waits for it and
// positions follow the order of the commits. (A sequence would not: its
// numbers are handed out before the commit, in the order the Adds began.)
// A row that another program put above the order row's position would take
// the next one and refuse every Add after it: the position is one past the
// greater of the order row and the last record (one step back along the
// primary key's index). An Add that waited for another desk's reads the
// order row as that desk left it, at that desk's record, so it still comes
// after it.
inline const std::string kAddRecord = keyedChange(
    "taken AS (UPDATE lending_desk_order SET last_position = greatest(last_position,"
    " (SELECT coalesce(max(position), 0) FROM lending_desk_records)) + 1"
    " WHERE only_row = 1 RETURNING last_position),"
    " made AS (INSERT INTO lending_desk_records"
    " (position, " + std::string(kRecordColumns) + ")"
    " SELECT last_position, ?, ?, ?, ?, ?, ?, ? FROM taken RETURNING 1)");

// The walk: a cursor over every record in position order, read `rows` at a
// time. Each record comes as one value, so that the driver handles one value
// a row instead of seven (most of a walk's time was the driver's work per
// value, and its memory per value bounds the rows a FETCH may ask for), in
// few bytes, since the driver holds them as hexadecimal text:
//
//   for each of book_name, author_name, student_name: its length, at most
//     kWalkNameBytes (2 bytes), and its first kWalkNameBytes bytes at most;
//   then book_id's low 32 bits less 2^31, so that they fit a signed integer,
//   and issue_year, issue_month, issue_day (4 bytes each);
//
// every number big-endian. A record with a NULL anywhere comes as 0xFF,
// then 2 bytes that say which columns are NULL (bit n for the n-th of
// kRecordColumns, from 0), then the same layout with each NULL read as an
// empty name or 0. The first byte tells the two apart: a name's length
// starts with 0.
inline constexpr std::size_t kWalkNameBytes = kNameSize + 1;  // enough to tell a name longer than a field
inline constexpr std::size_t kWalkValueMaxSize = 3 + 3 * (2 + kWalkNameBytes) + 4 * 4;
// A name's part of the value; a name cut only when it is too long, since the
// server's substr copies even a name that it leaves whole.
inline std::string walkName(std::string_view column) {
  const std::string name(column);
  const std::string most = std::to_string(kWalkNameBytes);
  return "int2send(least(octet_length(" + name + "), " + most + ")::int2) || CASE WHEN octet_length(" + name +
         ") > " + most + " THEN substr(" + name + ", 1, " + most + ") ELSE " + name + " END";
}
inline std::string walkRecord(std::string_view bookName, std::string_view authorName, std::string_view studentName,
                              std::string_view bookId, std::string_view year, std::string_view month,
                              std::string_view day) {
  return walkName(bookName) + " || " + walkName(authorName) + " || " + walkName(studentName) + " || int4send(((" +
         std::string(bookId) + " & 4294967295) - 2147483648)::int4) || int4send(" + std::string(year) +
         ") || int4send(" + std::string(month) + ") || int4send(" + std::string(day) + ")";
}
inline const std::string kOpenWalk =
    "DECLARE lending_desk_walk NO SCROLL CURSOR FOR SELECT coalesce(" +
    walkRecord("book_name", "author_name", "student_name", "book_id", "issue_year", "issue_month", "issue_day") +
    ", '\\xff'::bytea || int2send(((book_id IS NULL)::int + (book_name IS NULL)::int * 2"
    " + (author_name IS NULL)::int * 4 + (student_name IS NULL)::int * 8 + (issue_year IS NULL)::int * 16"
    " + (issue_month IS NULL)::int * 32 + (issue_day IS NULL)::int * 64)::int2) || " +
    walkRecord("coalesce(book_name, '')", "coalesce(author_name, '')", "coalesce(student_name, '')",
               "coalesce(book_id, 0)", "coalesce(issue_year, 0)", "coalesce(issue_month, 0)",
               "coalesce(issue_day, 0)") +
    ") AS r FROM lending_desk_records ORDER BY position";
inline std::string walkBlock(std::size_t rows) {
  return "FETCH FORWARD " + std::to_string(rows) + " FROM lending_desk_walk";
}

// The first statement of a backup's transaction: every read after it sees
// the register as one commit left it.
inline constexpr std::string_view kReadAtOneMoment = "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY";

inline const std::string kFindNamed = "SELECT " + std::string(kRecordColumns) +
                                      " FROM lending_desk_records WHERE book_name = ? ORDER BY position LIMIT 1";
// A name longer than a field shows as its first 49 bytes, so a search for
// 49 bytes finds it too: the names that begin with them sort between the
// text and the text with its last byte raised, a range of the name's index.
inline const std::string kFindNamedOrCut =
    "SELECT " + std::string(kRecordColumns) +
    " FROM lending_desk_records WHERE book_name = ?"
    " OR (book_name > ? AND book_name < ? AND octet_length(book_name) > " + std::to_string(kNameSize) + ")"
    " ORDER BY position LIMIT 1";
inline const std::string kDeleteWithId =
    keyedChange("made AS (DELETE FROM lending_desk_records WHERE book_id = ? RETURNING 1)");
// The login's username and verifier, parameters 1 and 2. A login row that
// another program removed is put back by a change of its own
// (kPutBackLogin), so that only then does the role need to insert.
inline const std::string kReplaceLogin = keyedChange(
    "made AS (UPDATE lending_desk_login SET username = ?, verifier = ? WHERE only_row = 1 RETURNING 1)");
inline const std::string kPutBackLogin = keyedChange(
    "made AS (INSERT INTO lending_desk_login (only_row, username, verifier) VALUES (1, ?, ?) RETURNING 1)");

// What the session's role must hold on the tables that a change's statement
// writes (kAddRecord, kDeleteWithId, kReplaceLogin): SELECT wherever it
// reads a column (a WHERE, a RETURNING) as well, and on the key table what
// keyedChange does there. Asked before the change's first prompt, so that a
// role that may only read is told before the typing.
struct TableRight {
  std::string_view table;
  std::string_view privilege;
};
inline constexpr TableRight kAddRights[] = {
    {"lending_desk_records", "INSERT"}, {"lending_desk_order", "UPDATE"}, {"lending_desk_order", "SELECT"}};
inline constexpr TableRight kDeleteRights[] = {{"lending_desk_records", "DELETE"}, {"lending_desk_records", "SELECT"}};
inline constexpr TableRight kReplaceLoginRights[] = {{"lending_desk_login", "UPDATE"},
                                                     {"lending_desk_login", "SELECT"}};
// Needed by every change, after its own.
inline constexpr TableRight kChangeKeyRights[] = {
    {"lending_desk_changes", "INSERT"}, {"lending_desk_changes", "DELETE"}, {"lending_desk_changes", "SELECT"}};

// One row, one integer: 0 when the session may make the change; else why
// not: -1 when it may write nothing (it is read-only, as on a standby or
// under a role's default_transaction_read_only), or n when the role lacks
// the n-th of `rights` (from 1). A right granted on some columns alone
// counts, since the server grants INSERT, UPDATE and SELECT by column too;
// DELETE is granted on the whole table only.
inline std::string askRights(std::span<const TableRight> rights) {
  std::string text = "SELECT CASE WHEN current_setting('transaction_read_only') <> 'off' THEN -1";
  for (std::size_t n = 0; n < rights.size(); ++n) {
    const std::string_view function =
        rights[n].privilege == "DELETE" ? "has_table_privilege" : "has_any_column_privilege";
    text += " WHEN NOT " + std::string(function) + "('" + std::string(rights[n].table) + "', '" +
            std::string(rights[n].privilege) + "') THEN " + std::to_string(n + 1);
  }
  return text + " ELSE 0 END";
}

// The import's statements.

// Taking the order row keeps every desk's Add waiting until the import
// commits, so that nothing comes between the records it adds, and tells the
// position after which they go: after the order row's, or after a row that
// another program put above it, as kAddRecord does.
inline constexpr std::string_view kTakeOrder =
    "SELECT greatest(last_position, (SELECT coalesce(max(position), 0) FROM lending_desk_records))"
    " FROM lending_desk_order WHERE only_row = 1 FOR UPDATE";
inline constexpr std::string_view kAnyRecord =
    "SELECT count(*) FROM (SELECT 1 FROM lending_desk_records LIMIT 1) AS any_record";
inline constexpr std::string_view kCountLogins = "SELECT count(*) FROM lending_desk_login";
inline constexpr std::string_view kStoreOrder = "UPDATE lending_desk_order SET last_position = ? WHERE only_row = 1";

// Inserts `rows` records, each its position and then its columns.
inline constexpr unsigned short kParametersPerRecord = 8;
inline std::string insertRecords(std::size_t rows) {
  std::string text = "INSERT INTO lending_desk_records (position, " + std::string(kRecordColumns) + ") VALUES ";
  for (std::size_t row = 0; row < rows; ++row) {
    if (row > 0) text += ", ";
    text += "(?, ?, ?, ?, ?, ?, ?, ?)";
  }
  return text;
}

}  // namespace desk
