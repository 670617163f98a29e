#include "lending_register/csv_row.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace desk {
namespace {

// The bytes for which a field is quoted, as a table so that a field is
// looked over without a branch per byte.
constexpr std::array<bool, 256> kNeedsQuotes = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : {',', '"', '\r', '\n'}) table[c] = true;
  return table;
}();

// The first bytes for which a spreadsheet takes a cell for a formula, which
// could run a command or send the sheet away: such a cell gets an
// apostrophe first, which makes it text.
constexpr std::array<bool, 256> kFormulaLead = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : {'=', '+', '-', '@', '\t', '\r'}) table[c] = true;
  return table;
}();

std::size_t decimalLength(std::uint32_t value) {
  std::size_t length = 1;
  for (std::uint64_t place = 10; value >= place; place *= 10) ++length;
  return length;
}

// The last `count` decimal digits of `value`, zeros for those it lacks.
char* putDigits(char* out, std::uint32_t value, std::size_t count) {
  char* const end = out + count;
  for (char* digit = end; digit != out; value /= 10) *--digit = static_cast<char>('0' + value % 10);
  return end;
}

// A minus sign for a negative value, then its digits, zero-padded to `width`.
char* putDatePart(char* out, std::int32_t value, std::size_t width) {
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0u - magnitude;
  }
  return putDigits(out, magnitude, std::max(width, decimalLength(magnitude)));
}

}  // namespace

// The name without the line break that ends a typed line, after an
// apostrophe when it begins as a formula, each double quote doubled. Quoted
// when it holds a comma, a double quote, CR or LF: found out on the way, so
// that the name is looked over once.
char* putCsvName(char* out, std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  char* end = out;
  if (!text.empty() && kFormulaLead[static_cast<unsigned char>(text[0])]) *end++ = '\'';
  bool quoted = false;
  for (char c : text) {
    quoted |= kNeedsQuotes[static_cast<unsigned char>(c)];
    *end++ = c;
    if (c == '"') *end++ = '"';
  }
  if (!quoted) return end;
  // The text moves on by one for the opening quote, which is rarely needed.
  std::memmove(out + 1, out, static_cast<std::size_t>(end - out));
  *out = '"';
  end[1] = '"';
  return end + 2;
}

char* putIssueDate(char* out, const IssueDate& date) {
  out = putDatePart(out, date.year, 4);
  *out++ = '-';
  out = putDatePart(out, date.month, 2);
  *out++ = '-';
  return putDatePart(out, date.day, 2);
}

char* putCsvRow(char* out, RecordView record) {
  out = putNumber(out, record.bookId());
  *out++ = ',';
  out = putCsvName(out, record.bookName());
  *out++ = ',';
  out = putCsvName(out, record.authorName());
  *out++ = ',';
  out = putCsvName(out, record.studentName());
  *out++ = ',';
  // A negative year, which only another program stores, begins with a minus
  // sign: the date too is kept from being read as a formula.
  const IssueDate date = record.issueDate();
  if (date.year < 0) *out++ = '\'';
  out = putIssueDate(out, date);
  return putText(out, "\r\n");
}

}  // namespace desk
