/*
 * Turns records and the login into fixed-size byte blocks, and the login back again, placing each
 * field at its layout offset. Text fields are copied whole, so bytes after their first NUL survive
 * too. fieldText() is what later cuts a field down to its text.
 */
#include "register/record_format.h"

#include <cstring>

namespace desk {
namespace {

using namespace recordLayout;

// Field offsets inside the header.
constexpr std::size_t kUsernameAt = 0;
constexpr std::size_t kPasswordAt = 30;

// The last field must end its block: 464 + 4 = 468 here, 30 + 20 = 50 below. A block size changed
// alone stops the build.
static_assert(kDayAt + 4 == RECORD_SIZE);
static_assert(kPasswordAt + kPasswordSize == HEADER_SIZE);

// The cast keeps the bit pattern, so -1 is stored as four FF bytes and RecordView::issueDate()
// casts it back to -1.
void putI32(unsigned char* at, std::int32_t value) { putU32(at, static_cast<std::uint32_t>(value)); }

template <std::size_t N>
void putBytes(unsigned char* at, const std::array<char, N>& field) {
  std::memcpy(at, field.data(), N);
}

template <std::size_t N>
void getBytes(const unsigned char* at, std::array<char, N>& field) {
  std::memcpy(field.data(), at, N);
}

}  // namespace

RecordBytes encodeBookRecord(const BookRecord& record) {
  RecordBytes bytes{};
  putU32(&bytes[kBookIdAt], record.bookId);
  putBytes(&bytes[kBookNameAt], record.bookName);
  putBytes(&bytes[kAuthorNameAt], record.authorName);
  putBytes(&bytes[kStudentNameAt], record.studentName);
  std::memcpy(&bytes[kReservedAt], record.reserved.data(), kReservedSize);
  putI32(&bytes[kYearAt], record.issueDate.year);
  putI32(&bytes[kMonthAt], record.issueDate.month);
  putI32(&bytes[kDayAt], record.issueDate.day);
  return bytes;
}

HeaderBytes encodeCredentialHeader(const CredentialHeader& header) {
  HeaderBytes bytes{};
  putBytes(&bytes[kUsernameAt], header.username);
  std::memcpy(&bytes[kPasswordAt], header.password.data(), kPasswordSize);
  return bytes;
}

CredentialHeader decodeCredentialHeader(std::span<const unsigned char, HEADER_SIZE> bytes) {
  CredentialHeader header;
  getBytes(&bytes[kUsernameAt], header.username);
  std::memcpy(header.password.data(), &bytes[kPasswordAt], kPasswordSize);
  return header;
}

std::string_view fieldText(std::span<const char> field) {
  // An empty span may hold a null pointer, which memchr must not be given even for size 0.
  if (field.empty()) return {};
  const void* nul = std::memchr(field.data(), '\0', field.size());
  std::size_t size = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field.data()) : field.size();
  // Points into the caller's field, so it must not outlive it.
  return std::string_view(field.data(), size);
}

}  // namespace desk
