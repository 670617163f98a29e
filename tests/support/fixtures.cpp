/*
 * Builds headers and book records in memory as NUL-filled strings of fixed size, with text and
 * little-endian numbers written at fixed offsets, so bytes not written stay NUL. Typed records get
 * their line breaks first, then go through the same builder as the others.
 */
#include "fixtures.h"

namespace desk::testing {
namespace {

void putField(std::string& bytes, std::size_t offset, std::size_t size, std::string_view text) {
  // Replaces as many bytes as it inserts, so the length and later offsets hold; longer text is
  // cut.
  bytes.replace(offset, std::min(size, text.size()), text.substr(0, size));
}

void putU32(std::string& bytes, std::size_t offset, std::uint32_t value) {
  // Lowest byte first: 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace

std::string clearTextHeader(std::string_view usernameLine, std::string_view passwordLine) {
  std::string bytes(kHeaderSize, '\0');
  putField(bytes, 0, 30, usernameLine);
  putField(bytes, 30, 20, passwordLine);
  return bytes;
}

std::string shortHeader() {
  std::string header = clearTextHeader().substr(0, 40);
  header[38] = 'x';
  header[39] = 'y';
  return header;
}

std::string bookRecord(std::uint32_t bookId, std::string_view bookName, std::string_view authorName,
                       std::string_view studentName, std::int32_t day, std::int32_t month, std::int32_t year) {
  std::string bytes(kRecordSize, '\0');
  putU32(bytes, 0, bookId);
  putField(bytes, 4, 50, bookName);
  putField(bytes, 54, 50, authorName);
  putField(bytes, 104, 50, studentName);
  // Stored as year, month, day, the reverse of the parameters.
  putU32(bytes, 456, static_cast<std::uint32_t>(year));
  putU32(bytes, 460, static_cast<std::uint32_t>(month));
  putU32(bytes, 464, static_cast<std::uint32_t>(day));
  return bytes;
}

std::string typedBookRecord(std::uint32_t bookId, std::string_view bookName, std::string_view authorName,
                            std::string_view studentName, std::int32_t day, std::int32_t month, std::int32_t year) {
  auto asStored = [](std::string_view typed) {
    std::string line(typed);
    line += '\n';
    // 48 typed characters keep their line break; 49 or more lose it.
    return line.size() > 49 ? line.substr(0, 49) : line;
  };
  return bookRecord(bookId, asStored(bookName), asStored(authorName), asStored(studentName), day, month, year);
}

std::uint32_t u32At(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  // Without the unsigned char cast, bytes above 127 could sign-extend into the higher bits.
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  return value;
}

}  // namespace desk::testing
