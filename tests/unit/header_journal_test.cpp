// The header written in place under its journal: the journal's format, and
// what a start does with the journal that an update cut short left behind.
// Runs on both builds (the Windows one under wine), in a folder of its own
// made the working folder, since the data file and the journal are named
// relative to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "data_file/header_journal.h"
#include "temp_folder.h"

namespace desk::testing {
namespace {

HeaderBytes headerOf(char fill) {
  HeaderBytes header;
  header.fill(static_cast<unsigned char>(fill));
  return header;
}

std::string asText(std::span<const unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); }

const HeaderJournal kJournal{headerOf('o'), headerOf('n'), HEADER_SIZE};

TEST(HeaderJournal, IsWholeOnlyAsWrittenWithNoByteCutOrChanged) {
  const JournalBytes bytes = encodeHeaderJournal(kJournal);
  HeaderJournal decoded;
  ASSERT_TRUE(decodeHeaderJournal(bytes, decoded));
  EXPECT_EQ(decoded.oldHeader, kJournal.oldHeader);
  EXPECT_EQ(decoded.newHeader, kJournal.newHeader);
  EXPECT_EQ(decoded.oldBytesInFile, HEADER_SIZE);
  // A journal cut short at any byte, as a kill or a power cut while it was
  // written leaves it, or one with any byte changed.
  for (std::size_t size = 0; size < kJournalSize; ++size) {
    EXPECT_FALSE(decodeHeaderJournal(std::span<const unsigned char>(bytes.data(), size), decoded)) << size;
  }
  for (std::size_t at = 0; at < kJournalSize; ++at) {
    JournalBytes changed = bytes;
    changed[at] ^= 0x01;
    EXPECT_FALSE(decodeHeaderJournal(changed, decoded)) << at;
  }
  std::array<unsigned char, kJournalSize + 1> longer{};
  std::copy(bytes.begin(), bytes.end(), longer.begin());
  EXPECT_FALSE(decodeHeaderJournal(longer, decoded));
  // A file of zeros is what a crash can leave of a journal whose size
  // reached the disk before its bytes.
  EXPECT_FALSE(decodeHeaderJournal(JournalBytes{}, decoded));
}

TEST(HeaderJournal, BelongsToAHeaderOfOldAndNewBytesOnly) {
  HeaderBytes mixed = kJournal.newHeader;
  std::fill(mixed.begin() + 20, mixed.end(), 'o');
  EXPECT_TRUE(journalBelongsTo(kJournal, kJournal.oldHeader));
  EXPECT_TRUE(journalBelongsTo(kJournal, kJournal.newHeader));
  EXPECT_TRUE(journalBelongsTo(kJournal, mixed));
  mixed[49] = 'x';
  EXPECT_FALSE(journalBelongsTo(kJournal, mixed));
}

// The working folder is a fresh one while a test runs.
class InPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::optional<std::string> read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& name) { return std::filesystem::exists(name); }

  Status openLocked(File& data) {
    Status status = lockDataFile(File::Access::ReadWrite, data);
    return status;
  }

  TempFolder folder_;
  std::filesystem::path previous_;
};

const std::string kRecords(2 * RECORD_SIZE + 100, 'r');

TEST_F(InPlace, WritesTheHeaderKeepsEveryOtherByteAndLeavesNoJournal) {
  write(LIBRARY_FILE, asText(headerOf('o')) + kRecords);
  File data;
  ASSERT_TRUE(openLocked(data).ok());
  ASSERT_TRUE(writeHeaderInPlace(data, headerOf('n')).ok());
  ASSERT_TRUE(data.close().ok());
  EXPECT_EQ(read(LIBRARY_FILE), asText(headerOf('n')) + kRecords);
  EXPECT_FALSE(exists(kJournalFile));
}

TEST_F(InPlace, MakesAShortFileExactlyAHeader) {
  write(LIBRARY_FILE, "short");
  File data;
  ASSERT_TRUE(openLocked(data).ok());
  ASSERT_TRUE(writeHeaderInPlace(data, headerOf('n')).ok());
  ASSERT_TRUE(data.close().ok());
  EXPECT_EQ(read(LIBRARY_FILE), asText(headerOf('n')));
}

struct LeftJournal {
  const char* label;
  std::string dataFile;                  // as the cut update left it
  std::optional<std::string> journal;    // the journal's bytes; none for no journal
  std::string expected;                  // the data file after the start
};

std::string journalText(const HeaderJournal& journal) { return asText(encodeHeaderJournal(journal)); }

std::string mixedHeader() {
  std::string header = asText(headerOf('n'));
  std::fill(header.begin() + 25, header.end(), 'o');
  return header;
}

class JournalAtStart : public InPlace, public ::testing::WithParamInterface<LeftJournal> {};

// What a start finds: the journal, if it is whole and belongs to the data
// file, puts the old header back; any journal is gone afterwards.
TEST_P(JournalAtStart, IsUndoneIfWholeAndOfThisFileAndThenRemoved) {
  const LeftJournal& c = GetParam();
  write(LIBRARY_FILE, c.dataFile);
  if (c.journal) write(kJournalFile, *c.journal);
  File data;
  ASSERT_TRUE(openLocked(data).ok());
  EXPECT_TRUE(undoInterruptedUpdate(data, true).ok());
  ASSERT_TRUE(data.close().ok());
  EXPECT_EQ(read(LIBRARY_FILE), c.expected);
  EXPECT_FALSE(exists(kJournalFile));
}

const std::string kOld = asText(headerOf('o'));
const std::string kNew = asText(headerOf('n'));
const std::string kWhole = journalText(kJournal);

INSTANTIATE_TEST_SUITE_P(
    HeaderJournal, JournalAtStart,
    ::testing::Values(
        LeftJournal{"NoJournal", kNew + kRecords, std::nullopt, kNew + kRecords},
        LeftJournal{"CutBeforeTheHeader", kOld + kRecords, kWhole, kOld + kRecords},
        LeftJournal{"CutInTheHeader", mixedHeader() + kRecords, kWhole, kOld + kRecords},
        LeftJournal{"CutBeforeTheJournalWent", kNew + kRecords, kWhole, kOld + kRecords},
        // A journal is written whole before the header is touched: one cut
        // short or damaged is dropped and the header kept as it is.
        LeftJournal{"JournalCutShort", kOld + kRecords, kWhole.substr(0, 60), kOld + kRecords},
        LeftJournal{"JournalEmpty", kOld + kRecords, std::string(), kOld + kRecords},
        LeftJournal{"JournalOfZeros", kOld + kRecords, std::string(kJournalSize, '\0'), kOld + kRecords},
        // A data file that the journal's update never wrote (put there by
        // hand meanwhile) keeps its own header.
        LeftJournal{"AnotherDataFile", asText(headerOf('x')) + kRecords, kWhole, asText(headerOf('x')) + kRecords},
        // A file that held 5 bytes before the update gets them back, and
        // only them.
        LeftJournal{"ShortFileGetsItsLengthBack", kNew,
                    journalText({[] { HeaderBytes h{}; std::fill_n(h.begin(), 5, 'o'); return h; }(), headerOf('n'), 5}),
                    "ooooo"}),
    [](const auto& info) { return std::string(info.param.label); });

// What is no regular file under the journal's name is no journal: the
// header is trusted and kept. A FIFO or a link to a device is removed, so
// that the next update can make its journal; a folder cannot be, and stays.
enum class NoJournal { Folder, Fifo, LinkToDevZero };

class NotAJournal : public InPlace, public ::testing::WithParamInterface<NoJournal> {};

TEST_P(NotAJournal, LeavesTheHeaderAsItIs) {
  write(LIBRARY_FILE, kNew + kRecords);
  switch (GetParam()) {
    case NoJournal::Folder:
      std::filesystem::create_directory(kJournalFile);
      break;
#ifndef _WIN32
    case NoJournal::Fifo:
      ASSERT_EQ(::mkfifo(kJournalFile, 0600), 0);
      break;
    case NoJournal::LinkToDevZero:
      std::filesystem::create_symlink("/dev/zero", kJournalFile);
      break;
#endif
    default:
      GTEST_SKIP() << "Windows has no FIFOs or devices under a file's name";
  }
  File data;
  ASSERT_TRUE(openLocked(data).ok());
  EXPECT_TRUE(undoInterruptedUpdate(data, true).ok());
  ASSERT_TRUE(data.close().ok());
  EXPECT_EQ(read(LIBRARY_FILE), kNew + kRecords);
  if (GetParam() == NoJournal::Folder) {
    EXPECT_TRUE(std::filesystem::is_directory(kJournalFile));
  } else {
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(kJournalFile)));
  }
}

INSTANTIATE_TEST_SUITE_P(HeaderJournal, NotAJournal,
                         ::testing::Values(NoJournal::Folder, NoJournal::Fifo, NoJournal::LinkToDevZero),
                         [](const auto& info) {
                           return info.param == NoJournal::Folder ? "Folder"
                                  : info.param == NoJournal::Fifo ? "Fifo"
                                                                  : "LinkToDevZero";
                         });

// A desk that may only read the data file changes nothing: it trusts the
// header when it is the old one or the new one whole, never a mix.
TEST_F(InPlace, AReaderTrustsAWholeHeaderButNotAMixedOne) {
  for (const std::string& header : {kOld, kNew, mixedHeader()}) {
    write(LIBRARY_FILE, header + kRecords);
    write(kJournalFile, kWhole);
    File data;
    ASSERT_TRUE(File::open(LIBRARY_FILE, File::Access::ReadOnly, data).ok());
    EXPECT_EQ(undoInterruptedUpdate(data, false).ok(), header != mixedHeader());
    ASSERT_TRUE(data.close().ok());
    EXPECT_EQ(read(LIBRARY_FILE), header + kRecords);
    EXPECT_EQ(read(kJournalFile), kWhole);
  }
}

// An update that finds a journal left by one cut short undoes it first, so
// the journal it writes keeps the header from before both.
TEST_F(InPlace, AnUpdateUndoesALeftJournalFirst) {
  write(LIBRARY_FILE, mixedHeader() + kRecords);
  write(kJournalFile, kWhole);
  File data;
  ASSERT_TRUE(openLocked(data).ok());
  ASSERT_TRUE(writeHeaderInPlace(data, headerOf('m')).ok());
  ASSERT_TRUE(data.close().ok());
  EXPECT_EQ(read(LIBRARY_FILE), asText(headerOf('m')) + kRecords);
  EXPECT_FALSE(exists(kJournalFile));
}

}  // namespace
}  // namespace desk::testing
