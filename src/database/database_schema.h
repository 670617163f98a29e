// The tables of the register in a database server, as set-up makes them and
// as lending-register's import makes them when they are missing: one
// layout, written in one place. The layout's version is
// DatabaseRegister::kSchemaVersion (database_register.h, which describes the
// tables).
//
// Calling sequence, in one transaction: run each of kCreateTables in order,
// then kStoreVersion with the version and kStoreLogin with the login's 30
// and 20 bytes; a failure of any undoes them all at the rollback.
#pragma once

#include <string_view>

namespace desk {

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
inline constexpr std::string_view kStoreVersion = "INSERT INTO lending_desk_schema (version) VALUES (?)";
inline constexpr std::string_view kStoreLogin =
    "INSERT INTO lending_desk_login (only_row, username, verifier) VALUES (1, ?, ?)";

}  // namespace desk
