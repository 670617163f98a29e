// Damaged data files: random lengths and bytes, text fields without any NUL,
// headers that are zeros or cut short. The program neither crashes nor
// complains on standard error, and each screen does what the file's bytes
// call for: the header is its first 50 bytes with zeros for what a short
// file lacks, records are the whole 468-byte blocks after it, a field's text
// ends at its first NUL or at the field's end, and bytes after the last
// whole record are never shown and are dropped by a delete.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

// A record as the screens show it, read from its bytes here and not with
// the program's own decoder.
struct ShownRecord {
  std::uint32_t id;
  std::string bookName;
  std::string authorName;
  std::int32_t day, month, year;
};

std::string fieldText(const std::string& record, std::size_t at, std::size_t size) {
  const std::string field = record.substr(at, size);
  return field.substr(0, field.find('\0'));
}

ShownRecord shown(const std::string& record) {
  return {u32At(record, 0),
          fieldText(record, 4, 50),
          fieldText(record, 54, 50),
          static_cast<std::int32_t>(u32At(record, 464)),
          static_cast<std::int32_t>(u32At(record, 460)),
          static_cast<std::int32_t>(u32At(record, 456))};
}

std::vector<std::string> wholeRecords(const std::string& file) {
  std::vector<std::string> records;
  for (std::size_t at = kHeaderSize; at + kRecordSize <= file.size(); at += kRecordSize)
    records.push_back(file.substr(at, kRecordSize));
  return records;
}

std::string viewed(const std::vector<std::string>& records) {
  std::string out = viewScreen();
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ShownRecord r = shown(records[i]);
    out += viewedRecord(i + 1, r.id, shownName(r.bookName), shownName(r.authorName), r.day, r.month, r.year);
  }
  if (records.empty()) out += noRecord();
  return out + viewClosing();
}

std::string failedLogins() {
  std::string out = welcomeScreen() + loginScreen();
  for (int attempt = 0; attempt < 4; ++attempt) out += usernamePrompt() + passwordPrompt() + loginFailedLine();
  return out + loginFailedScreen();
}

class Bytes {
 public:
  explicit Bytes(unsigned seed) : random_(seed) {}
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  std::string any(std::size_t count, int lowest = 0) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += static_cast<char>(pick(lowest, 255));
    return out;
  }
  std::string letters(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += static_cast<char>(pick(0, 1) ? pick('a', 'z') : pick('A', 'Z'));
    return out;
  }

 private:
  std::mt19937 random_;
};

struct HeaderCase {
  std::string label;
  std::string file;
  bool admits;
};

std::vector<HeaderCase> headerCases() {
  std::vector<HeaderCase> cases;
  // Cut short, the header reads as its bytes and then zeros: from 37 bytes
  // on, the clear-text password "secret\n" is whole and its field's text
  // ends at the first missing byte, so the login admits.
  const std::string header = clearTextHeader();
  for (std::size_t size = 0; size < kHeaderSize; ++size)
    cases.push_back({"clear-text header cut to " + std::to_string(size) + " bytes", header.substr(0, size),
                     size >= 37});
  const std::string record = typedBookRecord(1, "Dune", "Herbert", "Ann", 1, 2, 2003);
  cases.push_back({"all-zero header", std::string(kHeaderSize, '\0') + record + record, false});
  // A field without NUL has a text as long as the field, longer than any
  // line that its read can take, so it matches nothing.
  cases.push_back({"username field without NUL",
                   std::string(30, 'a') + clearTextHeader("", "secret\n").substr(30) + record, false});
  cases.push_back({"password field without NUL",
                   clearTextHeader("admin\n", "").substr(0, 30) + "secretsecretsecretse" + record, false});
  for (unsigned seed = 1; seed <= 10; ++seed) {
    Bytes bytes(seed);
    const std::size_t size = static_cast<std::size_t>(seed <= 3 ? bytes.pick(1, 49) : bytes.pick(50, 3000));
    cases.push_back({"random bytes, seed " + std::to_string(seed) + ", " + std::to_string(size) + " bytes",
                     bytes.any(size), false});
  }
  return cases;
}

TEST(DamagedFile, HeaderAdmitsOnlyTheLoginItsBytesHold) {
  for (const HeaderCase& c : headerCases()) {
    SCOPED_TRACE(c.label);
    TestFolder folder;
    folder.writeFile(kDataFile, c.file);
    // Four attempts where the header admits nobody; the rest is never read.
    std::string input = kLoginInput;
    if (!c.admits) input += std::string(kLoginInput) + kLoginInput + kLoginInput;
    RunResult run = runProgram(folder, input + "3\n\n4\n1\n0\n");
    EXPECT_EQ(run.errorOutput, "");
    if (c.admits) {
      // A file too short for its header holds no records; a delete writes
      // the header whole, the missing bytes as zeros.
      EXPECT_EQ(run.output, startupToLogin() + mainMenu() + viewed({}) + mainMenu() + deleteScreen() +
                                recordNotFound() + mainMenu() + thankYou());
      EXPECT_EQ(run.exitStatus, 1);
      std::string padded = c.file;
      padded.resize(kHeaderSize, '\0');
      EXPECT_EQ(folder.readFile(kDataFile), padded);
    } else {
      // No first-run set-up either: the file exists, and stays as it is.
      EXPECT_EQ(run.output, failedLogins());
      EXPECT_EQ(run.exitStatus, 0);
      EXPECT_EQ(folder.readFile(kDataFile), c.file);
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
  }
}

// Records behind a good header: random bytes, fields without NUL, fields
// with a NUL anywhere, typed records that a search can find, and a torn end.
std::string randomRecords(Bytes& bytes) {
  std::string body;
  for (int count = bytes.pick(0, 12); count > 0; --count) {
    std::string record;
    switch (bytes.pick(0, 3)) {
      case 0: record = bytes.any(kRecordSize); break;
      case 1:
        // Every text field full to its end, with no NUL at all.
        record = bytes.any(4) + bytes.any(150, 1) + bytes.any(kRecordSize - 154);
        break;
      case 2:
        record = typedBookRecord(static_cast<std::uint32_t>(bytes.pick(0, 5)), bytes.letters(bytes.pick(0, 30)),
                                 bytes.letters(bytes.pick(0, 30)), "Student", bytes.pick(1, 28), bytes.pick(1, 12),
                                 bytes.pick(1900, 9999));
        break;
      default:
        record = bytes.any(kRecordSize, 1);
        record[static_cast<std::size_t>(bytes.pick(4, 153))] = '\0';
    }
    body += record;
  }
  if (bytes.pick(0, 1)) body += bytes.any(static_cast<std::size_t>(bytes.pick(1, kRecordSize - 1)));
  return body;
}

TEST(DamagedFile, RandomRecordsAreShownFoundAndDeletedAsWholeRecords) {
  int found = 0, deletedSome = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Bytes bytes(seed);
    const std::string file = clearTextHeader() + randomRecords(bytes);
    const std::vector<std::string> records = wholeRecords(file);

    // Search for a name that a record's field holds as a typed line would
    // be stored (when there is one), else for a line that none holds.
    std::string searched = bytes.letters(bytes.pick(0, 20)) + "\n";
    for (const std::string& record : records) {
      const std::string name = shown(record).bookName;
      if (!name.empty() && name.size() <= 49 && name.find('\n') == name.size() - 1) searched = name;
    }
    std::string searchResult = noRecord();
    for (const std::string& record : records) {
      const ShownRecord r = shown(record);
      if (r.bookName == searched) {
        searchResult = searchedRecord(r.id, shownName(r.bookName), shownName(r.authorName), r.day, r.month, r.year);
        break;
      }
    }

    // Delete the ID of some record, which takes every record of that ID.
    const std::uint32_t deleted =
        records.empty() ? 7u : u32At(records[static_cast<std::size_t>(bytes.pick(0, static_cast<int>(records.size()) - 1))], 0);
    std::vector<std::string> kept;
    for (const std::string& record : records)
      if (u32At(record, 0) != deleted) kept.push_back(record);

    TestFolder folder;
    folder.writeFile(kDataFile, file);
    const std::string input = std::string(kLoginInput) + "3\n\n" + "2\n" + searched + "\n" + "4\n" +
                              std::to_string(static_cast<std::int32_t>(deleted)) + "\n" + "3\n\n0\n";
    RunResult run = runProgram(folder, input);

    EXPECT_EQ(run.errorOutput, "");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.output, startupToLogin() + mainMenu() + viewed(records) + mainMenu() + searchScreen() +
                              searchResult + searchClosing() + mainMenu() + deleteScreen() +
                              (kept.size() < records.size() ? recordDeleted() : recordNotFound()) + mainMenu() +
                              viewed(kept) + mainMenu() + thankYou());
    std::string expected = clearTextHeader();
    for (const std::string& record : kept) expected += record;
    EXPECT_TRUE(folder.readFile(kDataFile) == expected) << "the data file after the delete";
    EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
    if (::testing::Test::HasFailure()) break;
    found += searchResult != noRecord() ? 1 : 0;
    deletedSome += kept.size() < records.size() ? 1 : 0;
  }
  RecordProperty("searches_that_found_a_record", found);
  RecordProperty("deletes_that_removed_records", deletedSome);
}

}  // namespace
}  // namespace desk::testing
