// How View and Search show one record.
//
// The details are formatted straight from the record's bytes into a buffer
// of the caller's, so that a listing of any length builds no string per
// record: View gathers many records in one buffer before handing it to the
// console.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "store/library_file.h"

namespace desk {

namespace detailText {
inline constexpr std::string_view kId = "\t\t\tBook id = ";
inline constexpr std::string_view kName = "\t\t\tBook name = ";
inline constexpr std::string_view kAuthor = "\t\t\tBook authorName = ";
inline constexpr std::string_view kDate = "\t\t\tBook issue date(day/month/year) =  (";
// Digits of the longest 32-bit numbers, a sign included.
inline constexpr std::size_t kUnsignedDigits = 10;
inline constexpr std::size_t kSignedDigits = 11;
}  // namespace detailText

// The most that formatBookDetails() puts out for one record.
inline constexpr std::size_t kBookDetailsMaxSize =
    detailText::kId.size() + detailText::kUnsignedDigits + 1 + detailText::kName.size() + kNameSize +
    detailText::kAuthor.size() + kNameSize + detailText::kDate.size() + 3 * detailText::kSignedDigits + 3;

// "\t\t\tBook id = ...\n\t\t\tBook name = ...", the author and the date line
// in parentheses as day/month/year, with no line break at the end. The
// author and date labels start fresh lines only because the stored names
// carry their own line breaks; a name stored without one runs on.
//
// Puts the text at `out`, which has room for kBookDetailsMaxSize characters,
// and returns where it ends.
char* formatBookDetails(char* out, RecordView record);

// The same text, written to the console.
void writeBookDetails(Console& console, RecordView record);

// Puts `text` at `out` and returns where it ends.
inline char* putText(char* out, std::string_view text) {
  text.copy(out, text.size());
  return out + text.size();
}

// Puts the decimal digits of `value` (with a minus sign when negative) at
// `out`, which has room for them, and returns where they end. Inline, since
// a listing calls them four times a record.
inline char* putNumber(char* out, std::uint32_t value) {
  return std::to_chars(out, out + detailText::kUnsignedDigits, value).ptr;
}
inline char* putNumber(char* out, std::int32_t value) {
  return std::to_chars(out, out + detailText::kSignedDigits, value).ptr;
}
inline char* putNumber(char* out, std::uint64_t value) {
  if (value <= UINT32_MAX) return putNumber(out, static_cast<std::uint32_t>(value));
  return std::to_chars(out, out + 20, value).ptr;
}

}  // namespace desk
