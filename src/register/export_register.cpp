#include "register/export_register.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "console/put_text.h"
#include "register/register_output.h"
#include "store/library_file.h"

namespace desk {
namespace {

constexpr std::string_view kHeaderRow = "book_id,book_name,author,student,issue_date\r\n";

// The longest row: the ID, three names quoted with every byte doubled, three
// date parts with a sign each, the commas, the dashes and CR LF.
constexpr std::size_t kRowMaxSize = kUnsignedDigits + 3 * (2 + 2 * kNameSize) + 3 * kSignedDigits + 4 + 2 + 2;
static_assert(kRowMaxSize <= OutputBuffer::kPieceMaxSize);

// The bytes for which a field is quoted, as a table so that a field is
// looked over without a branch per byte.
constexpr std::array<bool, 256> kNeedsQuotes = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : {',', '"', '\r', '\n'}) table[c] = true;
  return table;
}();

// The name without the line break that ends a typed line, each double quote
// doubled. Quoted when it holds a comma, a double quote, CR or LF: found out
// on the way, so that the name is looked over once.
char* putName(char* out, std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  char* end = out;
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

// One row, at most kRowMaxSize bytes.
char* putRow(char* out, RecordView record) {
  out = putNumber(out, record.bookId());
  *out++ = ',';
  out = putName(out, record.bookName());
  *out++ = ',';
  out = putName(out, record.authorName());
  *out++ = ',';
  out = putName(out, record.studentName());
  *out++ = ',';
  const IssueDate date = record.issueDate();
  out = putDatePart(out, date.year, 4);
  *out++ = '-';
  out = putDatePart(out, date.month, 2);
  *out++ = '-';
  out = putDatePart(out, date.day, 2);
  return putText(out, "\r\n");
}

}  // namespace

int exportRegister(const std::string& path, ConsoleOutput& output) {
  File file;
  Status status = File::open(path, File::Access::ReadOnly, file);
  if (!status.ok()) return reportFileFailure("open", path, status);

  // Rows are formatted straight from the records where the reader holds
  // them into the output's buffer: nothing is copied or allocated per row.
  OutputBuffer out(output);
  out.append(kHeaderRow);
  RecordReader reader(file);
  for (;;) {
    std::span<const unsigned char> block;
    status = reader.nextRecords(block);
    if (!status.ok()) return reportFileFailure("read", path, status);
    if (block.empty()) break;
    for (std::size_t at = 0; at < block.size(); at += RECORD_SIZE)
      out.filledTo(putRow(out.room(), RecordView(&block[at])));
    if (out.failed()) return reportOutputFailure();
  }
  status = file.close();
  if (!status.ok()) return reportFileFailure("read", path, status);
  if (!out.flush()) return reportOutputFailure();
  return kRegisterOk;
}

}  // namespace desk
