#include "register/export_register.h"

#include <charconv>
#include <cstdint>

#include "register/register_output.h"
#include "store/library_file.h"

namespace desk {
namespace {

constexpr std::string_view kHeaderRow = "book_id,book_name,author,student,issue_date\r\n";

void appendName(std::string& row, std::span<const char> field) {
  std::string_view text = fieldText(field);
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  bool quoted = false;
  for (char c : text) quoted = quoted || c == ',' || c == '"' || c == '\r' || c == '\n';
  if (!quoted) {
    row.append(text);
    return;
  }
  row.push_back('"');
  for (char c : text) {
    if (c == '"') row.push_back('"');
    row.push_back(c);
  }
  row.push_back('"');
}

void appendDecimal(std::string& row, std::uint64_t value, std::size_t width) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const auto length = static_cast<std::size_t>(end - digits);
  if (length < width) row.append(width - length, '0');
  row.append(digits, length);
}

void appendDatePart(std::string& row, std::int32_t value, std::size_t width) {
  std::int64_t wide = value;
  if (wide < 0) {
    row.push_back('-');
    wide = -wide;
  }
  appendDecimal(row, static_cast<std::uint64_t>(wide), width);
}

void appendRow(std::string& row, const BookRecord& record) {
  appendDecimal(row, record.bookId, 1);
  row.push_back(',');
  appendName(row, record.bookName);
  row.push_back(',');
  appendName(row, record.authorName);
  row.push_back(',');
  appendName(row, record.studentName);
  row.push_back(',');
  appendDatePart(row, record.issueDate.year, 4);
  row.push_back('-');
  appendDatePart(row, record.issueDate.month, 2);
  row.push_back('-');
  appendDatePart(row, record.issueDate.day, 2);
  row.append("\r\n");
}

}  // namespace

int exportRegister(const std::string& path, ConsoleOutput& output) {
  File file;
  Status status = File::open(path, File::Access::ReadOnly, file);
  if (!status.ok()) return reportFileFailure("open", path, status);

  OutputBuffer out(output);
  out.append(kHeaderRow);
  RecordReader reader(file);
  RecordBytes bytes;
  std::string row;
  for (bool found = true;;) {
    status = reader.next(bytes, found);
    if (!status.ok()) return reportFileFailure("read", path, status);
    if (!found) break;
    row.clear();
    appendRow(row, decodeBookRecord(bytes));
    out.append(row);
    if (out.failed()) return reportOutputFailure();
  }
  status = file.close();
  if (!status.ok()) return reportFileFailure("read", path, status);
  if (!out.flush()) return reportOutputFailure();
  return kRegisterOk;
}

}  // namespace desk
