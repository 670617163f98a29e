// How View and Search show one record.
//
// The details are formatted straight from the record's bytes into a buffer
// of the caller's, so that a listing of any length builds no string per
// record: View gathers many records in one buffer before handing it to the
// console.
#pragma once

#include <cstddef>
#include <string_view>

#include "console/console.h"
#include "base/put_text.h"
#include "register/record_format.h"

namespace desk {

namespace detailText {
inline constexpr std::string_view kId = "\t\t\tBook id = ";
inline constexpr std::string_view kName = "\t\t\tBook name = ";
inline constexpr std::string_view kAuthor = "\t\t\tBook authorName = ";
inline constexpr std::string_view kDate = "\t\t\tBook issue date(day/month/year) =  (";
}  // namespace detailText

// The most that formatBookDetails() puts out for one record: each byte of a
// name may be shown as a 4-byte escape.
inline constexpr std::size_t kBookDetailsMaxSize =
    detailText::kId.size() + kUnsignedDigits + 1 + detailText::kName.size() + 4 * kNameSize +
    detailText::kAuthor.size() + 4 * kNameSize + detailText::kDate.size() + 3 * kSignedDigits + 3;

// "\t\t\tBook id = ...\n\t\t\tBook name = ...", the author and the date line
// in parentheses as day/month/year, with no line break at the end. The
// author and date labels start fresh lines only because the stored names
// carry their own line breaks; a name stored without one runs on. The names
// are shown as base/shown_text.h says: what Add stores as it is, any byte
// that a terminal would obey as an escape.
//
// Puts the text at `out`, which has room for kBookDetailsMaxSize characters,
// and returns where it ends.
char* formatBookDetails(char* out, RecordView record);

// The same text, written to the console.
void writeBookDetails(Console& console, RecordView record);

}  // namespace desk
