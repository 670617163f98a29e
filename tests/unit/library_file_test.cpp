// The data file's layout against bytes built by hand, and the record reader
// and appender over real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "data_file/library_file.h"
#include "temp_folder.h"

namespace desk::testing {
namespace {

#include "case_label.h"

using Bytes = std::vector<unsigned char>;

// Writes the lowest byte first by shifting, so the result is the same whatever the host's own byte
// order: 42 becomes 2A 00 00 00. The vector must already reach at + 4.
void putLittleEndian(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// Overwrites bytes in place and never grows the vector. A literal passed here ends at its first
// NUL, so the byte strings below are chosen without zero bytes.
void putText(Bytes& bytes, std::size_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

template <std::size_t N>
TextField<N> textField(std::string_view text) {
  // The braces zero the whole field, so text shorter than N is padded with NULs and text of
  // exactly N bytes has no terminator. Longer text would run past the array.
  TextField<N> field{};
  std::copy(text.begin(), text.end(), field.begin());
  return field;
}

template <std::size_t N>
Bytes bytesOf(const std::array<unsigned char, N>& array) {
  return Bytes(array.begin(), array.end());
}

// Values whose four bytes all differ show the byte order; names that fill
// their whole field show where each field ends.
BookRecord sampleRecord() {
  BookRecord record;
  record.bookId = 0xA1B2C3D4;
  record.bookName = textField<kNameSize>(std::string(50, 'b'));
  record.authorName = textField<kNameSize>("Frank Herbert\n");
  record.studentName = textField<kNameSize>(std::string(50, 's'));
  // These are not calendar values: encoding does not judge a date, and the negative month shows
  // that the sign survives, since -2 must come out as FE FF FF FF.
  record.issueDate = {0x01020304, -2, 0x7F6E5D4C};
  return record;
}

Bytes sampleRecordBytes() {
  // Starting from zeros states a rule too: bytes 154 to 455, between the student name and the
  // date, must be encoded as zeros, as must the rest of the author field after its 14 characters.
  Bytes bytes(RECORD_SIZE, 0);
  putText(bytes, 0, "\xD4\xC3\xB2\xA1");
  putText(bytes, 4, std::string(50, 'b'));
  putText(bytes, 54, "Frank Herbert\n");
  putText(bytes, 104, std::string(50, 's'));
  putText(bytes, 456, "\x04\x03\x02\x01");
  putText(bytes, 460, "\xFE\xFF\xFF\xFF");
  putText(bytes, 464, "\x4C\x5D\x6E\x7F");
  return bytes;
}

TEST(BookRecordLayout, EncodesEachFieldAtItsOffset) {
  EXPECT_EQ(bytesOf(encodeBookRecord(sampleRecord())), sampleRecordBytes());
}

TEST(CredentialHeaderLayout, UsernameThenPassword) {
  CredentialHeader header;
  header.username = textField<kUsernameSize>(std::string(30, 'u'));
  // Bytes 1, 2, 3 and so on are all different and never zero, so a shifted, reversed or shortened
  // password shows up in the comparison.
  for (std::size_t i = 0; i < kPasswordSize; ++i) header.password[i] = static_cast<unsigned char>(i + 1);

  Bytes expected(HEADER_SIZE, 0);
  putText(expected, 0, std::string(30, 'u'));
  for (std::size_t i = 0; i < kPasswordSize; ++i) expected[30 + i] = static_cast<unsigned char>(i + 1);

  EXPECT_EQ(bytesOf(encodeCredentialHeader(header)), expected);
  CredentialHeader decoded =
      decodeCredentialHeader(std::span<const unsigned char, HEADER_SIZE>(expected.data(), HEADER_SIZE));
  EXPECT_EQ(decoded.username, header.username);
  EXPECT_EQ(decoded.password, header.password);
}

TEST(CredentialHeaderLayout, RoundTripsEveryByte) {
  HeaderBytes bytes;
  // Runs from 255 down to 108 in steps of 3, so all 50 bytes differ and none is zero. Neither
  // field has a NUL, which catches a conversion that treats them as terminated strings.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(255 - i * 3);
  EXPECT_EQ(encodeCredentialHeader(decodeCredentialHeader(bytes)), bytes);
}

TEST(FieldText, StopsAtTheFirstNulOrTheFieldsEnd) {
  // The array has no final NUL, and letters follow the second span, so reading past a span's
  // length would return "cdef" or more instead of "cd".
  const char bytes[] = {'a', 'b', '\0', 'c', 'd', 'e', 'f'};
  EXPECT_EQ(fieldText(std::span<const char>(bytes, 5)), std::string_view("ab"));
  EXPECT_EQ(fieldText(std::span<const char>(bytes + 3, 2)), std::string_view("cd"));
  EXPECT_EQ(fieldText(std::span<const char>(bytes + 2, 3)), std::string_view(""));
  EXPECT_EQ(fieldText(std::span<const char>(bytes, 0)), std::string_view(""));
}

TEST(NextRecordOffset, AfterTheLastWholeRecordAndNeverInTheHeader) {
  // The rule is 50 + 468 * ((size - 50) / 468), rounded down, with 50 for anything shorter than
  // the header. At 517 bytes the record is one byte short and the offset stays 50; at 518 it is
  // whole and the offset moves to 518.
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {0, 50},         {49, 50},
      {50, 50},        {51, 50},
      {50 + 467, 50},  {50 + 468, 50 + 468},
      {50 + 469, 518}, {50 + 2 * 468 + 100, 50 + 2 * 468},
  };
  for (const auto& [size, offset] : cases) EXPECT_EQ(nextRecordOffset(size), offset) << "file of " << size;
}

Bytes readAll(const std::string& path) {
  // Binary mode keeps Windows from translating line breaks, and stream buffer iterators do not
  // skip whitespace. A file that cannot be opened gives an empty result.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A record that says which one it is in its first bytes and everywhere else.
Bytes numberedRecord(std::uint32_t n) {
  Bytes bytes(RECORD_SIZE);
  // The pattern alone repeats after 256 records, because n * 7 is cut to one byte; the number
  // written over the first four bytes keeps later records distinct.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(n * 7 + i);
  putLittleEndian(bytes, 0, n);
  return bytes;
}

struct ReaderCase {
  const char* label;
  std::size_t records;
  std::size_t tail;  // bytes of a partial record after them
};

class RecordReaderOverFile : public ::testing::TestWithParam<ReaderCase> {};

// Every whole record comes once, in order, and nothing of the partial tail;
// blocks hold whole records only.
TEST_P(RecordReaderOverFile, ReturnsEachWholeRecordInOrder) {
  const ReaderCase& c = GetParam();
  Bytes file(HEADER_SIZE, 'h');
  Bytes records;
  for (std::uint32_t n = 0; n < c.records; ++n) {
    Bytes record = numberedRecord(n);
    records.insert(records.end(), record.begin(), record.end());
  }
  file.insert(file.end(), records.begin(), records.end());
  file.insert(file.end(), c.tail, 0xEE);
  // Declared before the file, so it is destroyed after it: Windows may refuse to remove a file
  // that is still open.
  TempFolder folder;
  const std::string path = folder.write("data.bin", file);

  File opened;
  ASSERT_TRUE(File::open(path, File::Access::ReadOnly, opened).ok());
  RecordReader blocks(opened);
  Bytes joined;
  std::span<const unsigned char> block;
  // A failed read also ends this loop. The missing records or the repeated call below then expose
  // it.
  while (blocks.nextRecords(block).ok() && !block.empty()) {
    ASSERT_EQ(block.size() % RECORD_SIZE, 0u);
    joined.insert(joined.end(), block.begin(), block.end());
  }
  // Compared inside EXPECT_TRUE so that a failure prints a record count rather than both byte
  // vectors.
  EXPECT_TRUE(joined == records) << "blocks hold " << joined.size() / RECORD_SIZE << " records";
  // Once at the end it stays there.
  EXPECT_TRUE(blocks.nextRecords(block).ok());
  EXPECT_TRUE(block.empty());
}

// Reads start at multiples of the read size: the record that read `n` (from
// 1) cuts in two, and the bytes from the end of the first `records` records
// to where the second read ends.
std::size_t splitByRead(std::size_t n) { return (n * RecordReader::kReadSize - HEADER_SIZE) / RECORD_SIZE; }
// With a read size of 4096, for example, splitByRead(2) is (8192 - 50) / 468 = 17 and the room is
// 8142 - 7956 = 186 bytes. More records than fit in two reads would wrap the unsigned result.
std::size_t roomAfterRecords(std::size_t records) {
  return 2 * RecordReader::kReadSize - HEADER_SIZE - records * RECORD_SIZE;
}

std::vector<ReaderCase> readerCases() {
  // Serves both as a count and as a zero-based index: this many records end within the first read,
  // and the record with this index is the one it cuts. The cases step across that edge one record
  // at a time.
  const std::size_t first = splitByRead(1);
  return {
      {"NoRecord", 0, 0},
      {"NoRecordAndAPartialOne", 0, 467},
      {"OneRecord", 1, 0},
      {"TwoRecordsAndAPartialOne", 2, 100},
      {"EndsInTheFirstRead", first - 1, 0},
      {"EndsWithTheFirstReadsLastWholeRecord", first, 0},
      {"EndsWithTheRecordThatTheFirstReadCuts", first + 1, 0},
      {"CutRecordAndAPartialOne", first + 1, 467},
      {"OneRecordAfterTheCutOne", first + 2, 0},
      {"EndsWhereTheSecondReadEnds", splitByRead(2), roomAfterRecords(splitByRead(2))},
      {"EndsWithTheRecordThatTheSecondReadCutsAndAPartialOne", splitByRead(2) + 1, 100},
  };
}

// The labels become part of the test names, so each must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Sizes, RecordReaderOverFile, ::testing::ValuesIn(readerCases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(RecordReaderOverShortFile, FindsNoRecordInAFileShorterThanTheHeader) {
  TempFolder folder;
  File opened;
  ASSERT_TRUE(File::open(folder.write("short.bin", Bytes(20, 'h')), File::Access::ReadOnly, opened).ok());
  RecordReader reader(opened);
  std::span<const unsigned char> block;
  // A missing or incomplete header counts as an empty library, not as an error.
  EXPECT_TRUE(reader.nextRecords(block).ok());
  EXPECT_TRUE(block.empty());
}

struct AppendCase {
  const char* label;
  std::size_t size;         // of the file before
  std::uint64_t recordAt;   // where the record lands
};

const AppendCase kAppendCases[] = {
    {"Empty", 0, 50},
    {"ShorterThanHeader", 20, 50},
    {"OneShortOfHeader", 49, 50},
    {"HeaderOnly", 50, 50},
    {"PartialRecord", 150, 50},
    {"OneRecord", 518, 518},
    {"RecordAndAlmostAnother", 518 + 467, 518},
    {"TwoRecordsAndPartial", 50 + 2 * 468 + 100, 50 + 2 * 468},
};

class AppendRecord : public ::testing::TestWithParam<AppendCase> {};

TEST_P(AppendRecord, LandsOnARecordBoundary) {
  const AppendCase& c = GetParam();
  Bytes before(c.size);
  // The high bit makes every old byte nonzero, so kept bytes cannot be mistaken for the zeros that
  // fill out a short header.
  for (std::size_t i = 0; i < before.size(); ++i) before[i] = static_cast<unsigned char>(0x80 | (i % 100));
  TempFolder folder;
  std::string path = folder.write("data.bin", before);
  RecordBytes record;
  Bytes recordBytes = numberedRecord(42);
  std::copy(recordBytes.begin(), recordBytes.end(), record.begin());

  File file;
  ASSERT_TRUE(File::open(path, File::Access::ReadWrite, file).ok());
  ASSERT_TRUE(appendRecord(file, record).ok());
  ASSERT_TRUE(file.close().ok());

  // What stood before the boundary stays, a missing header is zeros, then
  // the record and nothing after it.
  Bytes expected = before;
  // Resizing works both ways: 20 bytes grow to 50 with zeros, while 985 are cut to 518. The cut
  // tail is always shorter than a record, so the new one covers it completely.
  expected.resize(c.recordAt, 0);
  expected.insert(expected.end(), recordBytes.begin(), recordBytes.end());
  EXPECT_EQ(readAll(path), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, AppendRecord, ::testing::ValuesIn(kAppendCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace desk::testing
