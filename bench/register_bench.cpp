// The register benchmark: the real program beside the sqlite3 shell on the
// same rows and beside what the raw files cost, at growing register sizes.
//
//   register_bench --program build/lending-desk --data DIR --results DIR
//                  [--sizes 10000,100000,1000000] [--runs N]
//
// For each size it makes, in DIR/<size>/, a data file in the program's exact
// format (varied names, some IDs shared), the same rows in an SQLite
// database, and the text that View prints for them. It then checks the
// program against them (View's text, Search's hit and miss, Delete's and
// Add's files, the data file unchanged by reading) and sqlite3 against the
// row count, and only then times, run after run, each in turn:
//
//   the program: a whole dialogue (a login whose password field is clear
//     text, so the digest costs nothing; one operation; exit), minus the
//     same dialogue without the operation;
//   sqlite3: the same operation (all rows; a full-scan select by name; a
//     delete by ID on a fresh copy), minus a query of the schema alone;
//   the limit: cat of the data file and View's text (view), cat of the data
//     file (search), cp of the data file and an fsync of the copy (delete),
//     the same add to a register that starts empty (add); minus the same
//     tool on an empty file. Beside the delete also a durable replace: the
//     cp and fsync, a rename over an older copy whose pages are cached, and
//     an fsync of the folder.
//
// Each operation is timed back to back with its baseline, the pairs in a
// fresh shuffled order every run, and each figure is the median of its
// per-run differences, with its standard error. The peak resident memory of
// each operation, and the bytes read up to the first menu, are read in runs
// of their own that pause at the menu.
// Results go to the standard output as a table, and to DIR/table.md and
// DIR/results.tsv for the plot. Files are synced before they are timed, so
// that no run pays for writing another's fixture.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "process.h"

namespace {

namespace fs = std::filesystem;
using bench::fail;

constexpr char kDataFile[] = "MorvantquistLibBookS.bin";
constexpr char kTempFile[] = "tmp.bin";
constexpr std::size_t kHeaderSize = 50;
constexpr std::size_t kRecordSize = 468;
constexpr std::size_t kNameSize = 50;

// ---------------------------------------------------------------- the rows

struct Row {
  std::uint32_t bookId;
  std::string bookName;  // as stored: with its line break when it fitted
  std::string authorName;
  std::string studentName;
  std::int32_t day, month, year;
};

// IDs from here on are held by three records each, one near the start, one
// in the middle and one near the end: the delete runs remove one such ID.
constexpr std::uint32_t kSharedIdBase = 2000000000;

// A name as Add stores a typed line: cut to 49 characters without a line
// break when it is too long, else with its line break.
std::string storedName(const std::string& typed) {
  return typed.size() >= kNameSize - 1 ? typed.substr(0, kNameSize - 1) : typed + "\n";
}

Row makeRow(std::size_t i, std::size_t records, std::size_t sharedIds) {
  static const char* const kAdjectives[] = {"Silent", "Golden", "Hidden", "Broken", "Northern", "Last",
                                            "Little", "Burning", "Secret", "Lonely", "Winter", "Iron",
                                            "Painted", "Distant", "Wild", "Quiet"};
  static const char* const kNouns[] = {"River", "Garden", "Kingdom", "Letters", "Harbour", "Mountain",
                                       "Orchard", "Library", "Island", "Lantern", "Forest", "Bridge",
                                       "Station", "Mirror", "Voyage", "Tower"};
  static const char* const kPlaces[] = {"Avalon", "the Plains", "Norwood", "the Sea", "Kelby", "Ashford",
                                        "the Moors", "Trent", "Selwyn", "the Hills", "Oban", "Lindum",
                                        "the Marsh", "Carrow", "Elmet", "the Dales"};
  static const char* const kFirst[] = {"Ada", "Bram", "Cora", "Dmitri", "Elin", "Farid", "Greta", "Hugo"};
  static const char* const kLast[] = {"Stone", "Marsh", "Quill", "Harrow", "Vance", "Okafor", "Lind", "Pryce",
                                      "Abbot", "Soren", "Tull", "Weir", "Yates", "Ibsen", "Moreau", "Keane"};
  Row row;
  auto baseId = [](std::size_t n) { return static_cast<std::uint32_t>(100000 + n); };
  row.bookId = i % 10 == 9 ? baseId(i - 1) : baseId(i);  // every tenth shares its neighbour's ID
  for (std::size_t k = 0; k < sharedIds; ++k) {
    if (i == k || i == records / 2 + k || i == records - 1 - k) row.bookId = kSharedIdBase + static_cast<std::uint32_t>(k);
  }
  std::string title = std::string(kAdjectives[i % 16]) + " " + kNouns[(i / 16) % 16] + " of " + kPlaces[(i / 256) % 16];
  if (i % 53 == 0) title = "The Complete and Unabridged Chronicles of the " + title;  // too long: cut, no line break
  if (i % 101 == 50) title.clear();                                                  // typed as an empty line
  row.bookName = storedName(title);
  row.authorName = storedName(std::string(kFirst[(i / 3) % 8]) + " " + kLast[(i / 7) % 16]);
  row.studentName = storedName(std::string(kFirst[(i / 5) % 8]) + " " + kLast[(i / 11) % 16]);
  row.day = static_cast<std::int32_t>(1 + i % 28);
  row.month = static_cast<std::int32_t>(1 + (i / 28) % 12);
  row.year = static_cast<std::int32_t>(1990 + (i / 336) % 36);
  return row;
}

void putU32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

std::string headerBytes() {
  std::string bytes(kHeaderSize, '\0');
  bytes.replace(0, 6, "admin\n");
  bytes.replace(30, 7, "secret\n");  // clear text: the login costs no digest
  return bytes;
}

std::string recordBytes(const Row& row) {
  std::string bytes(kRecordSize, '\0');
  putU32(bytes, 0, row.bookId);
  bytes.replace(4, row.bookName.size(), row.bookName);
  bytes.replace(54, row.authorName.size(), row.authorName);
  bytes.replace(104, row.studentName.size(), row.studentName);
  putU32(bytes, 456, static_cast<std::uint32_t>(row.year));
  putU32(bytes, 460, static_cast<std::uint32_t>(row.month));
  putU32(bytes, 464, static_cast<std::uint32_t>(row.day));
  return bytes;
}

// What View prints for one record, formatted here on its own so that a
// fault in the program's formatting shows.
std::string viewText(std::size_t count, const Row& row) {
  char numbers[128];
  std::string text = "\n\t\t\tBook Count = " + std::to_string(count) + "\n\n";
  text += "\t\t\tBook id = " + std::to_string(row.bookId) + "\n";
  text += "\t\t\tBook name = " + row.bookName;
  text += "\t\t\tBook authorName = " + row.authorName;
  std::snprintf(numbers, sizeof numbers, "(%d/%d/%d)", row.day, row.month, row.year);
  text += std::string("\t\t\tBook issue date(day/month/year) =  ") + numbers;
  return text + "\n\n";
}

// What Search prints for a record that it finds.
std::string searchText(const Row& row) {
  std::string text = viewText(0, row);
  text = text.substr(text.find("\t\t\tBook id"));
  return "\n" + text.substr(0, text.size() - 2);
}

std::string typedLine(const std::string& stored) {
  return stored.back() == '\n' ? stored : stored + "\n";
}

std::string withoutLineBreak(const std::string& stored) {
  return stored.back() == '\n' ? stored.substr(0, stored.size() - 1) : stored;
}

// ------------------------------------------------------------------ files

void syncFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0 || ::close(fd) != 0) fail("sync " + path + ": " + std::strerror(errno));
}

void syncFolder(const std::string& path) { syncFile(path); }

// Writes through a large buffer, then syncs.
class FileWriter {
 public:
  explicit FileWriter(const std::string& path) : path_(path), out_(path, std::ios::binary | std::ios::trunc) {
    if (!out_) fail("cannot write " + path);
  }
  void put(const std::string& bytes) {
    buffer_ += bytes;
    if (buffer_.size() >= (1 << 20)) flush();
  }
  void close() {
    flush();
    out_.close();
    if (!out_) fail("cannot write " + path_);
    syncFile(path_);
  }

 private:
  void flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }
  std::string path_;
  std::ofstream out_;
  std::string buffer_;
};

// Reads a file in order, for comparing it with what it should hold.
class FileReader {
 public:
  explicit FileReader(const std::string& path) : in_(path, std::ios::binary) {
    if (!in_) fail("cannot read " + path);
  }
  std::string take(std::size_t count) {
    std::string bytes(count, '\0');
    in_.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in_.gcount()));
    return bytes;
  }
  void skip(std::size_t count) { in_.seekg(static_cast<std::streamoff>(count), std::ios::cur); }
  bool atEnd() {
    in_.peek();
    return in_.eof();
  }

 private:
  std::ifstream in_;
};

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeWhole(const std::string& path, const std::string& bytes) {
  FileWriter out(path);
  out.put(bytes);
  out.close();
}

void copyAndSync(const std::string& from, const std::string& to) {
  fs::remove(to);
  fs::copy_file(from, to);
  syncFile(to);
}

// ------------------------------------------------------------- a register

struct Register {
  std::size_t records;
  std::size_t sharedIds;  // IDs of kSharedIdBase + 0 .. sharedIds-1, three records each
  std::string folder;     // DIR/<records>
  std::string view() const { return folder + "/view"; }      // read only: view, search
  std::string change() const { return folder + "/change"; }  // delete and add
  std::string zero() const { return folder + "/zero"; }      // starts with the header alone: add at 0
  std::string database() const { return folder + "/books.db"; }
  std::string viewExpected() const { return folder + "/view.expected"; }
  Row row(std::size_t i) const { return makeRow(i, records, sharedIds); }
};

void makeRegister(const Register& reg, const std::string& sqlite3) {
  for (const std::string& dir : {reg.view(), reg.change(), reg.zero()}) fs::create_directories(dir);
  FileWriter data(reg.view() + "/" + kDataFile);
  FileWriter text(reg.viewExpected());
  FileWriter rows(reg.folder + "/rows.txt");
  data.put(headerBytes());
  for (std::size_t i = 0; i < reg.records; ++i) {
    Row row = reg.row(i);
    data.put(recordBytes(row));
    text.put(viewText(i + 1, row));
    // sqlite3's ascii mode: unit separator between fields, record separator after each row.
    rows.put(std::to_string(row.bookId) + "\x1f" + withoutLineBreak(row.bookName) + "\x1f" +
             withoutLineBreak(row.authorName) + "\x1f" + withoutLineBreak(row.studentName) + "\x1f" +
             std::to_string(row.day) + "\x1f" + std::to_string(row.month) + "\x1f" + std::to_string(row.year) + "\x1e");
  }
  data.close();
  text.close();
  rows.close();
  writeWhole(reg.zero() + "/" + kDataFile, headerBytes());

  writeWhole(reg.folder + "/import.sql",
             "CREATE TABLE books(bookId INTEGER, bookName TEXT, authorName TEXT, studentName TEXT, "
             "day INTEGER, month INTEGER, year INTEGER);\n.mode ascii\n.import rows.txt books\n");
  fs::remove(reg.database());
  bench::Launch import{sqlite3, {"sqlite3", reg.database()}, reg.folder, reg.folder + "/import.sql", "/dev/null"};
  if (bench::runToEnd(import).exitStatus != 0) fail("sqlite3 could not import the rows");
  fs::remove(reg.folder + "/rows.txt");
  syncFile(reg.database());
  syncFolder(reg.folder);
}

// ----------------------------------------------------------------- checks

const std::string kLogin = "admin\nsecret\n";
const std::string kExit = "0\n";
const std::string kMissingName = "No such book";
const std::string kAddDialogue = "1\n42\nDune\nFrank Herbert\nPaul\n1/2/2024\n";

Row addedRow() { return Row{42, "Dune\n", "Frank Herbert\n", "Paul\n", 1, 2, 2024}; }

std::string deleteDialogue(std::uint32_t id) { return "4\n" + std::to_string(id) + "\n"; }

struct ProgramRun {
  int exitStatus;
  std::string outputPath;
};

ProgramRun runProgram(const std::string& program, const std::string& folder, const std::string& dialogue,
                      const std::string& scratch) {
  writeWhole(scratch + ".in", kLogin + dialogue + kExit);
  bench::Launch launch{program, {"lending-desk"}, folder, scratch + ".in", scratch + ".out"};
  return {bench::runToEnd(launch).exitStatus, scratch + ".out"};
}

void expect(bool holds, const std::string& what) {
  if (!holds) fail("check failed: " + what);
}

// The data file holds the header and exactly the records for which `keep`
// holds, then `extra` records, in order.
void expectDataFile(const Register& reg, const std::string& path, const std::function<bool(const Row&)>& keep,
                    const std::vector<Row>& extra, const std::string& what) {
  FileReader in(path);
  expect(in.take(kHeaderSize) == headerBytes(), what + ": header");
  for (std::size_t i = 0; i < reg.records; ++i) {
    Row row = reg.row(i);
    if (keep(row)) expect(in.take(kRecordSize) == recordBytes(row), what + ": record " + std::to_string(i + 1));
  }
  for (const Row& row : extra) expect(in.take(kRecordSize) == recordBytes(row), what + ": added record");
  expect(in.atEnd(), what + ": nothing after the last record");
}

// The output holds `expected` (a file) right where `startsWith` first stands
// after `after`, and `follows` right after it.
void expectOutputHolds(const std::string& outputPath, const std::string& after, const std::string& startsWith,
                       const std::string& expectedPath, const std::string& follows, const std::string& what) {
  const std::string head = FileReader(outputPath).take(1 << 16);
  std::size_t titleAt = head.find(after);
  expect(titleAt != std::string::npos, what + ": its screen");
  std::size_t at = head.find(startsWith, titleAt);
  expect(at != std::string::npos, what + ": its first line");
  FileReader output(outputPath);
  output.skip(at);
  FileReader expected(expectedPath);
  for (std::size_t block = 0;; ++block) {
    std::string want = expected.take(1 << 20);
    if (want.empty()) break;
    expect(output.take(want.size()) == want, what + ": text in block " + std::to_string(block));
  }
  expect(output.take(follows.size()) == follows, what + ": what follows the text");
}

std::string firstRowNamed(const Register& reg, const std::string& name, Row& found) {
  for (std::size_t i = 0; i < reg.records; ++i) {
    Row row = reg.row(i);
    if (row.bookName == name) {
      found = row;
      return searchText(row);
    }
  }
  fail("no row named " + name);
}

std::string sqliteOutput(const std::string& sqlite3, const std::string& database, const std::string& sql,
                         const std::string& scratch) {
  bench::Launch launch{sqlite3, {"sqlite3", database, sql}, fs::path(database).parent_path(), "/dev/null", scratch};
  if (bench::runToEnd(launch).exitStatus != 0) fail("sqlite3 failed on: " + sql);
  return readWhole(scratch);
}

const std::string kSqliteView = "SELECT rowid, bookId, bookName, authorName, day, month, year FROM books;";
std::string sqliteSearch(const std::string& name) {
  return "SELECT bookId, bookName, authorName, day, month, year FROM books WHERE bookName = '" + name + "' LIMIT 1;";
}
std::string sqliteDelete(std::uint32_t id) { return "DELETE FROM books WHERE bookId = " + std::to_string(id) + ";"; }
const std::string kSqliteBase = "SELECT count(*) FROM sqlite_master;";

void checkEverything(const Register& reg, const std::string& program, const std::string& sqlite3) {
  const std::string scratch = reg.folder + "/check";
  const std::string data = reg.view() + "/" + kDataFile;
  auto keepAll = [](const Row&) { return true; };

  ProgramRun view = runProgram(program, reg.view(), "3\n\n", scratch);
  expect(view.exitStatus == 1, "view: exit status");
  expectOutputHolds(view.outputPath, "VIEW BOOKS DETAILS", "\n\t\t\tBook Count = 1\n\n", reg.viewExpected(),
                    "\n\n\t\t\tPress any key to go to main menu.....", "view");

  const std::string press = "\n\n\n\t\t\tPress any key to go to main menu.....";
  Row last = reg.row(reg.records - 1), first;
  writeWhole(scratch + ".expected", firstRowNamed(reg, last.bookName, first));
  ProgramRun hit = runProgram(program, reg.view(), "2\n" + typedLine(last.bookName) + "\n", scratch);
  expect(hit.exitStatus == 1, "search: exit status");
  expectOutputHolds(hit.outputPath, "SEARCH BOOKS", "\n\t\t\tBook id = ", scratch + ".expected", press, "search hit");
  writeWhole(scratch + ".expected", "\n\t\t\tNo Record");
  ProgramRun miss = runProgram(program, reg.view(), "2\n" + kMissingName + "\n\n", scratch);
  expectOutputHolds(miss.outputPath, "SEARCH BOOKS", "\n\t\t\tNo Record", scratch + ".expected", press, "search miss");
  expectDataFile(reg, data, keepAll, {}, "data file after view and search");

  // The change folder starts as a copy; the check removes the last shared ID,
  // the timed runs the others.
  copyAndSync(data, reg.change() + "/" + kDataFile);
  const std::uint32_t checkedId = kSharedIdBase + static_cast<std::uint32_t>(reg.sharedIds - 1);
  ProgramRun removal = runProgram(program, reg.change(), deleteDialogue(checkedId), scratch);
  expect(readWhole(removal.outputPath).find("Record deleted successfully.....") != std::string::npos,
         "delete: its message");
  expect(!fs::exists(reg.change() + "/" + kTempFile), "delete: no scratch file left");
  auto notChecked = [&](const Row& row) { return row.bookId != checkedId; };
  expectDataFile(reg, reg.change() + "/" + kDataFile, notChecked, {}, "data file after delete");

  ProgramRun add = runProgram(program, reg.change(), kAddDialogue, scratch);
  expect(add.exitStatus == 1, "add: exit status");
  expectDataFile(reg, reg.change() + "/" + kDataFile, notChecked, {addedRow()}, "data file after add");
  syncFile(reg.change() + "/" + kDataFile);

  // sqlite3 holds the same rows and does the same work.
  const std::string count = sqliteOutput(sqlite3, reg.database(), "SELECT count(*) FROM books;", scratch);
  expect(count == std::to_string(reg.records) + "\n", "sqlite3: row count");
  const std::string listed = sqliteOutput(sqlite3, reg.database(), kSqliteView, scratch);
  expect(static_cast<std::size_t>(std::count(listed.begin(), listed.end(), '\n')) == reg.records,
         "sqlite3: every row listed");
  expect(sqliteOutput(sqlite3, reg.database(), sqliteSearch(kMissingName), scratch).empty(), "sqlite3: search miss");
  copyAndSync(reg.database(), reg.folder + "/delete.db");
  expect(sqliteOutput(sqlite3, reg.folder + "/delete.db", sqliteDelete(checkedId) + " SELECT changes();", scratch) ==
             "3\n",
         "sqlite3: delete of three rows");
  for (const char* suffix : {".in", ".out", ".expected"}) fs::remove(scratch + suffix);
}

// ----------------------------------------------------------------- timing

// One command as timed: what it needs first (untimed), how it is started,
// and the exit status that it must end with.
struct Command {
  std::function<void()> prepare;
  bench::Launch launch;
  int expectedStatus;
};

// An operation and the same command without it, run back to back (in turn
// one first, then the other), so that their difference is the operation's.
struct Pair {
  std::string name;
  Command measured;
  Command baseline;
  // Times per run: an add costs little beside the noise of its fsync, so it
  // is measured more often.
  int repeats = 1;
};

double timeCommand(const std::string& name, const Command& command) {
  if (command.prepare) command.prepare();
  bench::Finished finished = bench::runToEnd(command.launch);
  if (finished.exitStatus != command.expectedStatus)
    fail(name + ": exit status " + std::to_string(finished.exitStatus));
  return finished.seconds;
}

// A median and its standard error, estimated from the median absolute
// deviation of the samples (about 1.25 x 1.48 x MAD / sqrt(n) for samples
// that scatter normally); NAN when there is no figure.
struct Figure {
  double value = NAN;
  double error = NAN;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Figure medianWithError(const std::vector<double>& samples) {
  const double middle = median(samples);
  std::vector<double> deviations;
  for (double sample : samples) deviations.push_back(std::fabs(sample - middle));
  const double spread = 1.4826 * median(deviations);
  return {middle, 1.2533 * spread / std::sqrt(static_cast<double>(samples.size()))};
}

struct Figures {
  Figure program, sqlite, limit;
};

struct SizeResult {
  std::size_t records;
  int runs;
  std::map<std::string, Figures> operations;  // milliseconds
  std::map<std::string, std::uint64_t> peakKiB;
  Figure startupAtN, startupAtZero;
  std::uint64_t bytesReadToMenu = 0;  // by read calls, from start to the first menu, input included
};

SizeResult timeRegister(const Register& reg, const std::string& program, const std::string& sqlite3,
                        const std::string& cat, const std::string& cp, int runs) {
  const std::string inputs = reg.folder + "/inputs";
  fs::create_directories(inputs);
  auto programRun = [&](const std::string& name, const std::string& folder, const std::string& dialogue) {
    writeWhole(inputs + "/" + name, kLogin + dialogue + kExit);
    return bench::Launch{program, {"lending-desk"}, folder, inputs + "/" + name, "/dev/null"};
  };
  auto sqliteRun = [&](const std::string& database, const std::string& sql) {
    return bench::Launch{sqlite3, {"sqlite3", database, sql}, reg.folder, "/dev/null", "/dev/null"};
  };
  const std::string data = reg.view() + "/" + kDataFile;
  const std::string empty = reg.folder + "/empty";
  writeWhole(empty, "");
  const std::string copy = reg.folder + "/copy.bin";
  const std::string deleteDatabase = reg.folder + "/delete.db";
  int run = 0;  // which shared ID this run's deletes remove

  // cp then fsync of the copy, as one timed command; and the whole of a
  // durable replace: that, then a rename over an older copy whose pages are
  // cached (as the data file's are when a delete has read it), then an fsync
  // of the folder.
  const std::string copyScript = reg.folder + "/copy.sh";
  writeWhole(copyScript, "\"$1\" \"$2\" \"$3\" && sync \"$3\"\n");
  const std::string replaceScript = reg.folder + "/replace.sh";
  writeWhole(replaceScript, "\"$1\" \"$2\" \"$3\" && sync \"$3\" && mv \"$3\" \"$4\" && sync \"$(dirname \"$4\")\"\n");
  const std::string replaced = reg.folder + "/replaced.bin";
  auto cachedOldCopy = [&](const std::string& from) {
    return [&, from] {
      fs::remove(copy);
      copyAndSync(from, replaced);
    };
  };

  constexpr int kAddRepeats = 5;
  const Command programBase{nullptr, programRun("base", reg.view(), ""), 1};
  const Command sqliteBase{nullptr, sqliteRun(reg.database(), kSqliteBase), 0};
  const Command catEmpty{nullptr, {cat, {"cat", empty}, reg.folder}, 0};
  auto removeCopy = [&] { fs::remove(copy); };
  // Each run deletes another shared ID: its dialogue is written afresh.
  const Command programDelete{
      [&] { writeWhole(inputs + "/delete", kLogin + deleteDialogue(kSharedIdBase + static_cast<std::uint32_t>(run)) + kExit); },
      programRun("delete", reg.change(), ""), 1};
  const std::vector<Pair> pairs = {
      {"program view", {nullptr, programRun("view", reg.view(), "3\n\n"), 1}, programBase},
      {"program search", {nullptr, programRun("search", reg.view(), "2\n" + kMissingName + "\n\n"), 1}, programBase},
      {"program delete", programDelete, programBase},
      {"program add", {nullptr, programRun("add", reg.change(), kAddDialogue), 1}, programBase, kAddRepeats},
      // Both adds append to a file that earlier runs appended to; this one
      // starts with no record, and holds one more each run.
      {"program add at 0", {nullptr, programRun("add0", reg.zero(), kAddDialogue), 1},
       {nullptr, programRun("base0", reg.zero(), ""), 1}, kAddRepeats},
      {"sqlite3 view", {nullptr, sqliteRun(reg.database(), kSqliteView), 0}, sqliteBase},
      {"sqlite3 search", {nullptr, sqliteRun(reg.database(), sqliteSearch(kMissingName)), 0}, sqliteBase},
      {"sqlite3 delete", {[&] { copyAndSync(reg.database(), deleteDatabase); }, sqliteRun(deleteDatabase, sqliteDelete(kSharedIdBase)), 0},
       sqliteBase},
      {"cat data and text", {nullptr, {cat, {"cat", data, reg.viewExpected()}, reg.folder}, 0}, catEmpty},
      {"cat data", {nullptr, {cat, {"cat", data}, reg.folder}, 0}, catEmpty},
      {"cp data", {removeCopy, {"/bin/sh", {"sh", copyScript, cp, data, copy}, reg.folder}, 0},
       {removeCopy, {"/bin/sh", {"sh", copyScript, cp, empty, copy}, reg.folder}, 0}},
      {"replace data", {cachedOldCopy(data), {"/bin/sh", {"sh", replaceScript, cp, data, copy, replaced}, reg.folder}, 0},
       {cachedOldCopy(empty), {"/bin/sh", {"sh", replaceScript, cp, empty, copy, replaced}, reg.folder}, 0}},
  };
  // Pairs that write files; after them the file system is synced, untimed,
  // so that the next command does not pay for their writes.
  auto writes = [](const std::string& name) {
    return name.find("delete") != std::string::npos || name.find("add") != std::string::npos ||
           name.rfind("cp", 0) == 0 || name.rfind("replace", 0) == 0;
  };
  int folderFd = ::open(reg.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) fail("open " + reg.folder + ": " + std::strerror(errno));
  std::mt19937 shuffle(12345);
  std::vector<std::size_t> order(pairs.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;

  std::map<std::string, std::vector<double>> differences, baselines;
  // One measurement of a pair: the baseline first or second, in turn.
  auto measure = [&](const Pair& pair, bool baselineFirst) {
    double measured, baseline;
    if (baselineFirst) {
      baseline = timeCommand(pair.name + " baseline", pair.baseline);
      measured = timeCommand(pair.name, pair.measured);
    } else {
      measured = timeCommand(pair.name, pair.measured);
      baseline = timeCommand(pair.name + " baseline", pair.baseline);
    }
    differences[pair.name].push_back((measured - baseline) * 1000);
    baselines[pair.name].push_back(baseline * 1000);
    if (writes(pair.name) && ::syncfs(folderFd) != 0) fail(std::string("syncfs: ") + std::strerror(errno));
  };
  for (run = 0; run < runs; ++run) {
    // A fresh order every run, so that no pair always follows the same one.
    std::shuffle(order.begin(), order.end(), shuffle);
    for (std::size_t k : order) {
      for (int repeat = 0; repeat < pairs[k].repeats; ++repeat) measure(pairs[k], (run + repeat) % 2 == 0);
    }
  }
  ::close(folderFd);
  fs::remove(copy);
  fs::remove(replaced);

  auto ms = [&](const std::string& name) { return medianWithError(differences.at(name)); };
  SizeResult result{reg.records, runs, {}, {}, {}, {}, 0};
  result.operations["view"] = {ms("program view"), ms("sqlite3 view"), ms("cat data and text")};
  result.operations["search"] = {ms("program search"), ms("sqlite3 search"), ms("cat data")};
  result.operations["delete"] = {ms("program delete"), ms("sqlite3 delete"), ms("cp data")};
  result.operations["replace"] = {ms("program delete"), {}, ms("replace data")};
  result.operations["add"] = {ms("program add"), {}, ms("program add at 0")};
  result.startupAtN = medianWithError(baselines.at("program view"));
  result.startupAtZero = medianWithError(baselines.at("program add at 0"));

  // Peak memory, each operation in a run that pauses at the menu after it.
  const std::string menuPrompt = "Enter choice => ";
  auto paused = [&](const std::string& folder, const std::string& dialogue) {
    bench::Launch launch{program, {"lending-desk"}, folder};
    bench::Peak p = bench::runWithPause(launch, kLogin + dialogue, menuPrompt, dialogue.empty() ? 1 : 2, kExit);
    if (p.exitStatus != 1) fail("paused run: exit status " + std::to_string(p.exitStatus));
    return p;
  };
  auto peak = [&](const std::string& folder, const std::string& dialogue) {
    return paused(folder, dialogue).peakResidentKiB;
  };
  // Start-up and login read the same bytes whatever the register holds:
  // no record is read before the menu.
  writeWhole(reg.zero() + "/" + kDataFile, headerBytes());
  const bench::Peak atZero = paused(reg.zero(), ""), atN = paused(reg.view(), "");
  if (atZero.bytesRead != atN.bytesRead)
    fail("start-up read " + std::to_string(atN.bytesRead) + " bytes with " + std::to_string(reg.records) +
         " records, " + std::to_string(atZero.bytesRead) + " with none");
  result.bytesReadToMenu = atN.bytesRead;
  result.peakKiB["base"] = atN.peakResidentKiB;
  result.peakKiB["view"] = peak(reg.view(), "3\n\n");
  result.peakKiB["search"] = peak(reg.view(), "2\n" + kMissingName + "\n\n");
  result.peakKiB["delete"] = peak(reg.change(), deleteDialogue(7));  // no record has ID 7: a whole rewrite
  result.peakKiB["add"] = peak(reg.change(), kAddDialogue);
  return result;
}

// ----------------------------------------------------------------- report

struct Target {
  const char* operation;
  const char* label;
  double ofLimit;
  double ofSqlite;  // NAN: none
};

const Target kTargets[] = {
    {"view", "view, output to /dev/null", 2.0, 0.2},
    {"search", "search, no match", 1.3, 0.6},
    {"delete", "delete one ID (3 records)", 1.2, NAN},
    {"replace", "delete, beside a durable replace (limit: cp, fsync, rename over the old file, folder fsync)", 1.2, NAN},
    {"add", "add (limit: the same add to a register that starts empty)", 1.1, NAN},
};

std::string number(double value, int decimals) {
  if (std::isnan(value)) return "";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string milliseconds(const Figure& ms) {
  if (std::isnan(ms.value)) return "";
  auto digits = [](double v) { return std::fabs(v) < 10 ? 2 : std::fabs(v) < 100 ? 1 : 0; };
  return number(ms.value, digits(ms.value)) + " ± " + number(ms.error, digits(ms.error)) + " ms";
}

// The ratio, and whether it meets its target: ✓ when it does even with both
// figures one standard error against it, ✗ when it fails even with both one
// error for it, and ≈ when the noise decides. A limit that its own error
// reaches down to zero gives no ratio worth judging: it stands in
// parentheses.
std::string ratio(const Figure& a, const Figure& b, double target) {
  if (std::isnan(a.value) || std::isnan(b.value)) return "";
  if (b.value <= 0) return "n/a";
  std::string text = number(a.value / b.value, 2);
  if (b.value - b.error <= 0) return "(" + text + ")";
  if (std::isnan(target)) return text;
  const double best = (a.value - a.error) / (b.value + b.error);
  const double worst = (a.value + a.error) / (b.value - b.error);
  return text + (worst <= target ? " ✓" : best > target ? " ✗" : " ≈");
}

std::string report(const std::vector<SizeResult>& results) {
  std::string table =
      "| operation | records | program | sqlite3 | limit | program/sqlite3 | program/limit |\n"
      "|---|---|---|---|---|---|---|\n";
  for (const Target& target : kTargets) {
    for (const SizeResult& size : results) {
      const Figures& f = size.operations.at(target.operation);
      table += std::string("| ") + target.label + " | " + std::to_string(size.records) + " | " +
               milliseconds(f.program) + " | " + milliseconds(f.sqlite) + " | " + milliseconds(f.limit) + " | " +
               ratio(f.program, f.sqlite, target.ofSqlite) + " | " + ratio(f.program, f.limit, target.ofLimit) + " |\n";
    }
  }
  table += "\n| records | runs | login and exit | the same at 0 records | bytes read up to the menu | "
           "peak resident memory: login and exit | view | search | delete | add |\n"
           "|---|---|---|---|---|---|---|---|---|---|\n";
  for (const SizeResult& size : results) {
    auto mib = [&](const char* op) { return number(static_cast<double>(size.peakKiB.at(op)) / 1024, 2) + " MiB"; };
    table += "| " + std::to_string(size.records) + " | " + std::to_string(size.runs) + " | " +
             milliseconds(size.startupAtN) + " | " + milliseconds(size.startupAtZero) + " | " +
             std::to_string(size.bytesReadToMenu) + " (as at 0 records) | " + mib("base") + " | " +
             mib("view") + " | " + mib("search") + " | " + mib("delete") + " | " + mib("add") + " |\n";
  }
  return table;
}

std::string tsv(const std::vector<SizeResult>& results) {
  std::string text = "# operation\trecords\tprogram_ms\tsqlite3_ms\tlimit_ms\n";
  for (const Target& target : kTargets) {
    for (const SizeResult& size : results) {
      const Figures& f = size.operations.at(target.operation);
      auto cell = [](const Figure& f) {
        return std::isnan(f.value) ? std::string("NaN") : number(std::max(f.value, 0.001), 4);
      };
      text += std::string(target.operation) + "\t" + std::to_string(size.records) + "\t" + cell(f.program) + "\t" +
              cell(f.sqlite) + "\t" + cell(f.limit) + "\n";
    }
  }
  return text;
}

std::string which(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  fail(name + " is not installed");
}

int defaultRuns(std::size_t records) { return records >= 1000000 ? 7 : records >= 100000 ? 15 : 41; }

}  // namespace

int main(int argc, char** argv) {
  std::string program, dataRoot, resultsRoot;
  std::vector<std::size_t> sizes = {10000, 100000, 1000000};
  int runs = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i], value = argv[i + 1];
    if (option == "--program") program = fs::absolute(value);
    else if (option == "--data") dataRoot = fs::absolute(value);
    else if (option == "--results") resultsRoot = fs::absolute(value);
    else if (option == "--runs") runs = std::atoi(value.c_str());
    else if (option == "--sizes") {
      sizes.clear();
      std::stringstream list(value);
      for (std::string item; std::getline(list, item, ',');) sizes.push_back(std::strtoull(item.c_str(), nullptr, 10));
    } else {
      fail("unknown option " + option);
    }
  }
  if (program.empty() || dataRoot.empty() || resultsRoot.empty())
    fail("usage: register_bench --program PATH --data DIR --results DIR [--sizes N,N,...] [--runs N]");
  for (std::size_t size : sizes) {
    if (size < 10) fail("sizes start at 10 records");
  }
  const std::string sqlite3 = which("sqlite3"), cat = which("cat"), cp = which("cp");
  fs::create_directories(resultsRoot);

  std::vector<SizeResult> results;
  for (std::size_t records : sizes) {
    const int sizeRuns = runs > 0 ? runs : defaultRuns(records);
    // One shared ID for the check, one for each timed run.
    Register reg{records, static_cast<std::size_t>(sizeRuns) + 1, dataRoot + "/" + std::to_string(records)};
    if (reg.sharedIds * 3 > records) fail("too many runs for " + std::to_string(records) + " records");
    fs::remove_all(reg.folder);
    std::fprintf(stderr, "%zu records: making the files\n", records);
    makeRegister(reg, sqlite3);
    std::fprintf(stderr, "%zu records: checking the program and sqlite3\n", records);
    checkEverything(reg, program, sqlite3);
    std::fprintf(stderr, "%zu records: timing, %d runs\n", records, sizeRuns);
    results.push_back(timeRegister(reg, program, sqlite3, cat, cp, sizeRuns));
    fs::remove_all(reg.folder);
  }
  const std::string table = report(results);
  std::fputs(table.c_str(), stdout);
  writeWhole(resultsRoot + "/table.md", table);
  writeWhole(resultsRoot + "/results.tsv", tsv(results));
  return 0;
}
