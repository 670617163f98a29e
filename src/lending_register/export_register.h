// lending-register export: the register as CSV, for a spreadsheet.
//
// Output (RFC 4180, CR LF after every row): the header row
// "book_id,book_name,author,student,issue_date", then one row per whole
// record in register order. The header's username and password never appear;
// bytes after the last whole record are not exported.
//
//   book_id     the unsigned 32-bit ID in decimal
//   book_name, author, student
//               the field's text (up to its first NUL, or the whole field
//               when it has none) without the one line break that ends a
//               typed line; quoted when it holds a comma, a double quote, CR
//               or LF, with each double quote doubled
//   issue_date  YYYY-MM-DD from the stored year, month and day, zero-padded
//               to 4, 2 and 2 digits (after a minus sign for a negative
//               value), written as stored even where Add would refuse it
//
// The register is read without a lock, as every reader reads it (design
// note 3 in register/book_register.h): the export sees a data file as it
// stood before a delete or after it, and a database, read in one read-only
// transaction, as it stood at the start.
//
// Errors: a file that cannot be opened or read, or an output that cannot be
// written, is reported on the standard error and gives status 2. Rows
// written before a failure stay on the output; the status says they are not
// the whole register.
#pragma once

#include <string>

#include "platform/terminal.h"
#include "lending_register/register_output.h"
#include "register/book_register.h"

namespace desk {

// Writes `books` as CSV; `name` names it in a failure's report. Returns the
// exit status: 0, or 2 after a reported failure.
int exportRegister(const RegisterName& name, BookRegister& books, ConsoleOutput& output);

}  // namespace desk
