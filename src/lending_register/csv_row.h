// One record as a row of RFC 4180 CSV, as export writes it, formatted in
// place into a buffer of the caller's (see put_text.h).
//
//   book_id     the unsigned 32-bit ID in decimal
//   book_name, author, student
//               the field's text (up to its first NUL, or the whole field
//               when it has none) without the one line break that ends a
//               typed line; after an apostrophe when it begins with =, +,
//               -, @, tab or CR, so that a spreadsheet takes it for text and
//               never for a formula; quoted when it holds a comma, a double
//               quote, CR or LF (the apostrophe inside the quotes), with
//               each double quote doubled
//   issue_date  YYYY-MM-DD from the stored year, month and day, zero-padded
//               to 4, 2 and 2 digits (after a minus sign for a negative
//               value), written as stored even where Add would refuse it;
//               after an apostrophe when the year is negative, since the
//               cell then begins with a minus sign
//
// The row ends in CR LF.
#pragma once

#include <cstddef>

#include "base/put_text.h"
#include "data_file/library_file.h"

namespace desk {

// The longest row: the ID, three names quoted with an apostrophe and every
// byte doubled, an apostrophe and three date parts with a sign each, the
// commas, the dashes and CR LF.
inline constexpr std::size_t kCsvRowMaxSize =
    kUnsignedDigits + 3 * (3 + 2 * kNameSize) + 1 + 3 * kSignedDigits + 4 + 2 + 2;

// "book_id,book_name,author,student,issue_date", CR LF: at most kCsvRowMaxSize bytes.
char* putCsvRow(char* out, RecordView record);

// One name's cell as above: at most 3 + 2 * kNameSize bytes.
char* putCsvName(char* out, std::string_view text);
// The date alone, YYYY-MM-DD as above: at most 3 * kSignedDigits + 2 bytes.
char* putIssueDate(char* out, const IssueDate& date);

}  // namespace desk
