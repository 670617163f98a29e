// The register's records and login, as the data file lays them out.
//
// A register is a 50-byte CredentialHeader (the login), then 468-byte
// BookRecords in the order in which they were added. The data file holds
// exactly these bytes back to back; a database holds the same fields in
// columns, and hands its rows to the screens in this same encoding, so that
// every screen shows a record the same way whichever store holds it.
//
// Headers and records are encoded field by field, and read back so (a
// header decoded, a record through RecordView), integers little-endian, so
// the bytes are the same whatever compiler or platform wrote them; no
// struct is ever copied raw.
//
// Text fields hold a typed line as read: its characters, its line break when
// it fitted, then NULs. Their text is what stands before the first NUL, or the
// whole field when a file not written by this program has none; fieldText()
// never looks past the field's end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace desk {

// The format's own names for the sizes of its two blocks.
inline constexpr std::size_t HEADER_SIZE = 50;
inline constexpr std::size_t RECORD_SIZE = 468;

inline constexpr std::size_t kUsernameSize = 30;
inline constexpr std::size_t kPasswordSize = 20;
inline constexpr std::size_t kNameSize = 50;
inline constexpr std::size_t kReservedSize = 302;

template <std::size_t N>
using TextField = std::array<char, N>;

using PasswordField = std::array<unsigned char, kPasswordSize>;

// Stored year, month, day, although typed and shown as day/month/year; read
// and set its fields by name, never by position.
struct IssueDate {
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::int32_t day = 0;
};

struct BookRecord {
  std::uint32_t bookId = 0;
  TextField<kNameSize> bookName{};
  TextField<kNameSize> authorName{};
  TextField<kNameSize> studentName{};
  std::array<unsigned char, kReservedSize> reserved{};
  IssueDate issueDate;
};

struct CredentialHeader {
  TextField<kUsernameSize> username{};
  PasswordField password{};
};

// Every integer of the file, and of an update's journal, is 32 bits wide and
// stored little-endian.
inline void putU32(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline std::uint32_t getU32(const unsigned char* at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  return value;
}

using RecordBytes = std::array<unsigned char, RECORD_SIZE>;
using HeaderBytes = std::array<unsigned char, HEADER_SIZE>;

RecordBytes encodeBookRecord(const BookRecord& record);
HeaderBytes encodeCredentialHeader(const CredentialHeader& header);
CredentialHeader decodeCredentialHeader(std::span<const unsigned char, HEADER_SIZE> bytes);

// The text of a field: up to its first NUL, or its end when it has none.
std::string_view fieldText(std::span<const char> field);

// Where each field of an encoded record starts.
namespace recordLayout {
inline constexpr std::size_t kBookIdAt = 0;
inline constexpr std::size_t kBookNameAt = 4;
inline constexpr std::size_t kAuthorNameAt = 54;
inline constexpr std::size_t kStudentNameAt = 104;
inline constexpr std::size_t kReservedAt = 154;
inline constexpr std::size_t kYearAt = 456;
inline constexpr std::size_t kMonthAt = 460;
inline constexpr std::size_t kDayAt = 464;
}  // namespace recordLayout

// The fields of one encoded record, read where the record lies, so that a
// walk over many records copies none of them. The view does not own the
// bytes: they must stay valid while it is used.
class RecordView {
 public:
  explicit RecordView(const unsigned char* bytes) : bytes_(bytes) {}

  std::uint32_t bookId() const { return u32At(recordLayout::kBookIdAt); }
  std::string_view bookName() const { return textAt(recordLayout::kBookNameAt); }
  std::string_view authorName() const { return textAt(recordLayout::kAuthorNameAt); }
  std::string_view studentName() const { return textAt(recordLayout::kStudentNameAt); }
  IssueDate issueDate() const {
    return {.year = static_cast<std::int32_t>(u32At(recordLayout::kYearAt)),
            .month = static_cast<std::int32_t>(u32At(recordLayout::kMonthAt)),
            .day = static_cast<std::int32_t>(u32At(recordLayout::kDayAt))};
  }
  // The record's 468 bytes, as the data file holds them.
  std::span<const unsigned char, RECORD_SIZE> bytes() const {
    return std::span<const unsigned char, RECORD_SIZE>(bytes_, RECORD_SIZE);
  }

  // True when the book name's text is exactly `text`, which holds no NUL
  // (a field's text never does). Looks at no more of the field than that.
  bool bookNameIs(std::string_view text) const {
    const unsigned char* field = bytes_ + recordLayout::kBookNameAt;
    if (text.size() > kNameSize) return false;
    if (text.size() < kNameSize && field[text.size()] != '\0') return false;
    return std::memcmp(field, text.data(), text.size()) == 0;
  }

 private:
  std::uint32_t u32At(std::size_t at) const { return getU32(bytes_ + at); }
  std::string_view textAt(std::size_t at) const {
    return fieldText(std::span<const char>(reinterpret_cast<const char*>(bytes_ + at), kNameSize));
  }

  const unsigned char* bytes_;
};

// Encoded records back to back, in register order: what a walk through the
// register hands out at a time. It does not own the bytes.
//
//   for (RecordView record : block) ...
//   block.bytes(first, count)            // the encoded bytes of a run of records
class RecordBlock {
 public:
  // `bytes` holds whole records only: its size is a multiple of RECORD_SIZE.
  explicit RecordBlock(std::span<const unsigned char> bytes) : bytes_(bytes) {}

  std::size_t size() const { return bytes_.size() / RECORD_SIZE; }
  bool empty() const { return bytes_.empty(); }
  RecordView operator[](std::size_t index) const { return RecordView(bytes_.data() + index * RECORD_SIZE); }
  std::span<const unsigned char> bytes() const { return bytes_; }
  std::span<const unsigned char> bytes(std::size_t first, std::size_t count) const {
    return bytes_.subspan(first * RECORD_SIZE, count * RECORD_SIZE);
  }

  class Iterator {
   public:
    explicit Iterator(const unsigned char* at) : at_(at) {}
    RecordView operator*() const { return RecordView(at_); }
    Iterator& operator++() {
      at_ += RECORD_SIZE;
      return *this;
    }
    bool operator==(const Iterator&) const = default;

   private:
    const unsigned char* at_;
  };
  Iterator begin() const { return Iterator(bytes_.data()); }
  Iterator end() const { return Iterator(bytes_.data() + bytes_.size()); }

 private:
  std::span<const unsigned char> bytes_;
};

// How much of the login the register holds, and what stands after its last
// whole record: only a data file cut short holds less or more. For
// lending-register's check.
struct RegisterShape {
  std::size_t loginBytes = HEADER_SIZE;
  std::uint64_t bytesAfterLastRecord = 0;
  // The records (numbered from 1 in register order) with a name longer than
  // a field, which are handed out cut to its first 49 bytes: only tables
  // written by another program hold such names. A record's number is here
  // before the block that holds it is handed out.
  std::vector<std::uint64_t> recordsWithANameCut;
  // The records with a field that the tables hold no value for (NULL, from
  // an administrator's hand edit or another program), handed out as the
  // data file shows a field of zeros: a number 0, a name empty. Numbered,
  // and told before their block, as above.
  std::vector<std::uint64_t> recordsWithANull;
};

// Called with each block of records in register order; returns false to
// stop the walk early.
using RecordVisitor = std::function<bool(const RecordBlock&)>;

}  // namespace desk
