// Random dialogues against the real program: menu choices, book issues,
// deletes, searches and views, mixed with junk of every kind (NUL bytes, CR
// LF line ends, lines of thousands of characters, bytes above 127) placed
// where the screens refuse or throw it away, and input that may end in the
// middle of a screen.
//
// Each script is built together with a model of the records it leaves: an
// add is well formed in the end (its junk is refused before it) and adds a
// record whose bytes are known, a delete removes every record of its ID, and
// the rest changes nothing. Every run must end by itself with the status the
// script calls for, write nothing to standard error (no sanitizer report),
// and leave exactly the header and the modelled records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "expectations.h"
#include "fixtures.h"
#include "program_runner.h"

namespace desk::testing {
namespace {

constexpr char kDigits[] = "0123456789";
constexpr char kWhiteSpace[] = " \t\n\v\f\r";
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz ";
constexpr std::size_t kNameFieldText = 49;  // a 50-byte field holds 49 bytes of a line

bool among(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// A line as a text field stores it: a typed NUL ends the text, and what the
// line held after it is stored as NULs.
std::string storedLine(std::string line) {
  std::size_t nul = line.find('\0');
  if (nul != std::string::npos) std::fill(line.begin() + static_cast<std::ptrdiff_t>(nul), line.end(), '\0');
  return line;
}

struct Model {
  std::vector<std::string> records;
  // For the test's record of what the scripts did.
  int added = 0;
  int removed = 0;

  void add(const std::string& record) {
    records.push_back(record);
    ++added;
  }
  void removeId(std::uint32_t id) {
    removed += static_cast<int>(
        std::erase_if(records, [id](const std::string& record) { return u32At(record, 0) == id; }));
  }
};

// A piece of dialogue and what it does to the records when the input ends
// after `typed` of its bytes (all of them, unless the script is cut there).
struct Segment {
  std::string text;
  std::function<void(std::size_t typed, Model&)> apply = [](std::size_t, Model&) {};
};

struct Script {
  std::string initialFile;
  std::string input;
  Model expected;
  int exitStatus = 1;
  bool cutShort = false;
  // Set when the script ends with a credential update: the username field
  // that the header must then hold.
  std::optional<std::string> newUsernameField;
};

class ScriptWriter {
 public:
  explicit ScriptWriter(unsigned seed) : random_(seed) {}

  Script write() {
    Script script;
    const int initialRecords = pick(0, 4);
    for (int i = 0; i < initialRecords; ++i) {
      const std::uint32_t ids[] = {0, static_cast<std::uint32_t>(pick(1, 30)), 4294967295u};
      model_.records.push_back(
          typedBookRecord(ids[pick(0, 2)], letters(pick(0, 20)), letters(pick(0, 20)), "Student", 1, 1, 2000));
    }
    script.initialFile = clearTextHeader();
    for (const std::string& record : model_.records) script.initialFile += record;

    std::string& in = script.input;
    const bool loginFails = chance(0.05);
    for (int failures = loginFails ? 4 : (chance(0.6) ? 0 : pick(1, 3)); failures > 0; --failures) in += failedLogin();
    if (loginFails) {
      if (chance(0.5)) in += junkLine();  // never read
      script.exitStatus = 0;
      script.expected = model_;
      return script;
    }
    if (chance(0.03)) {
      // The input ends inside the last, right login: that attempt fails, and
      // so do those that find no input at all.
      in += std::string(kLoginInput).substr(0, static_cast<std::size_t>(pick(0, 12)));
      script.exitStatus = 0;
      script.cutShort = true;
      script.expected = model_;
      return script;
    }
    in += kLoginInput;

    for (int segments = pick(0, 12); segments > 0; --segments) {
      Segment segment = anySegment();
      in += segment.text;
      segment.apply(segment.text.size(), model_);
    }

    const int ending = pick(0, 99);
    if (ending < 60) {
      in += "0" + (chance(0.3) ? tail() : "") + "\n";
      if (chance(0.3)) in += "1\n" + junkLine();  // after the end: never read
    } else if (ending < 65) {
      // Nothing after the last segment: the menu finds the end of the input.
    } else if (ending < 96) {
      Segment last = truncatableSegment();
      const std::size_t typed = static_cast<std::size_t>(pick(1, static_cast<int>(last.text.size()) - 1));
      in += last.text.substr(0, typed);
      last.apply(typed, model_);
      script.cutShort = true;
    } else {
      // The credential update rewrites the header and ends the run; its
      // digest is slow, so few scripts take it.
      in += "5" + (chance(0.3) ? tail() : "") + "\n";
      std::string username = junk(static_cast<std::size_t>(pick(0, 28)), "\n") + "\n";
      in += username + letters(pick(0, 18)) + "\n\n";
      username.resize(30, '\0');
      script.newUsernameField = storedLine(username);
    }
    script.expected = model_;
    return script;
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }

  char byteNotIn(std::string_view excluded) {
    for (;;) {
      char c = static_cast<char>(pick(0, 255));
      if (!among(c, excluded)) return c;
    }
  }
  std::string bytesNotIn(std::size_t count, std::string_view excluded) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += byteNotIn(excluded);
    return out;
  }
  // Any bytes but the line break: NULs, CRs, control bytes, bytes above 127.
  std::string junk(std::size_t count, std::string_view excluded = "\n") { return bytesNotIn(count, excluded); }
  std::size_t junkLength() { return static_cast<std::size_t>(chance(0.1) ? pick(1000, 5000) : pick(0, 40)); }
  std::string letters(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += kLetters[pick(0, static_cast<int>(sizeof kLetters) - 2)];
    return out;
  }

  // What may follow a number on its line where the rest of the line is
  // thrown away: it must not go on with a digit, or the number would grow.
  std::string tail() {
    if (chance(0.3)) return "\r";
    return byteNotIn(std::string(kDigits) + "\n") + junk(junkLength());
  }
  // A line that a number read takes as no number at all.
  std::string notNumberLine() {
    return byteNotIn(std::string(kDigits) + kWhiteSpace + "+-") + junk(junkLength()) + "\n";
  }
  std::string junkLine() { return junk(junkLength()) + "\n"; }
  // Lines that a number read skips as white space.
  std::string blankLines() {
    const char* blanks[] = {"\n", "\r\n", " \t \r\n"};
    std::string out;
    while (chance(0.15)) out += blanks[pick(0, 2)];
    return out;
  }

  std::string failedLogin() {
    for (;;) {
      std::string username, password;
      switch (pick(0, 3)) {
        // A CR LF ends a line as an LF does, but a CR before it stays.
        case 0: username = "admin\r\r\n", password = "secret\n"; break;
        case 1: username = "ADMIN\n", password = "secret\n"; break;
        case 2: username = "admin\n", password = junk(static_cast<std::size_t>(pick(0, 18))) + "\n"; break;
        default:
          username = junk(static_cast<std::size_t>(pick(0, 28))) + "\n";
          password = junk(static_cast<std::size_t>(pick(0, 18))) + "\n";
      }
      // Short enough that neither line spills into the next read.
      if (username != "admin\n" || password != "secret\n") return username + password;
    }
  }

  // A name line that isNameValid refuses: a character other than a letter,
  // a blank or the line break stands before any NUL, within the field.
  std::string refusedNameLine() {
    return letters(pick(0, 10)) + byteNotIn(std::string(kLetters) + "\n" + '\0') + junk(junkLength()) + "\n";
  }

  // Refused lines, then an accepted one; returns the field as stored. A
  // long line is cut at the field and the rest thrown away by the next
  // prompt, or, after the student name, taken by the first date attempt,
  // which refuses it (letters and blanks are no date).
  std::string nameEntry(std::string& text) {
    for (int refused = pick(0, 2); refused > 0; --refused) text += refusedNameLine();
    std::string line;
    switch (pick(0, 9)) {
      case 0: line = letters(pick(49, 3000)) + "\n"; break;
      case 1: line = letters(pick(0, 10)) + '\0' + junk(static_cast<std::size_t>(pick(0, 30))) + "\n"; break;
      default: line = letters(pick(0, 48)) + "\n";
    }
    text += line;
    return storedLine(line.substr(0, std::min(line.size(), kNameFieldText)));
  }

  // The ID as typed and as stored: unique in the script, sometimes signed,
  // with leading zeros, or too large for 32 bits (then clamped).
  std::pair<std::string, std::uint32_t> idEntry() {
    const std::uint32_t n = nextId_++;
    switch (pick(0, 9)) {
      case 0: return {"-" + std::to_string(n), 0u - n};
      case 1: return {"+" + std::to_string(n), n};
      case 2: return {"000" + std::to_string(n), n};
      case 3: return {"99999999999", 4294967295u};
      default: return {std::to_string(n), n};
    }
  }

  std::string invalidDateLine() {
    const char* dates[] = {"29/2/1900", "31/4/2001", "31/6/2020", "31/9/1999", "31/11/2000", "30/2/2000",
                           "29/2/2023", "0/1/2000",  "32/1/2000", "1/0/2000",  "1/13/2000", "1/1/1899",
                           "1/1/10000", "-1/5/2000"};
    return std::string(dates[pick(0, 13)]) + (chance(0.3) ? tail() : "") + "\n";
  }

  static bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
  static int daysIn(int month, int year) {
    if (month == 2) return isLeap(year) ? 29 : 28;
    return month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31;
  }
  // A date's number, at times after blanks or with a leading zero.
  std::string number(int value) {
    std::string typed = chance(0.2) ? " " : "";
    if (chance(0.1)) typed += "0";
    return typed + std::to_string(value);
  }

  Segment addSegment(bool truncatable) {
    Segment segment;
    std::string& text = segment.text;
    text = blankLines() + "1" + (chance(0.3) ? tail() : "") + "\n";
    text += blankLines();
    std::uint32_t id = 0;
    if (chance(0.1)) {
      text += notNumberLine();  // kept as ID 0
    } else {
      auto [typed, stored] = idEntry();
      text += typed + (chance(0.3) ? tail() : "") + "\n";
      id = stored;
    }
    const std::string book = nameEntry(text);
    const std::string author = nameEntry(text);
    const std::string student = nameEntry(text);
    // Refused attempts either hold no number (the fields keep what they
    // held) or a whole invalid date; a cut script has only the first kind,
    // so that a date cut short can never complete an earlier attempt.
    for (int refused = pick(0, 2); refused > 0; --refused) {
      text += blankLines();
      text += truncatable || chance(0.5) ? notNumberLine() : invalidDateLine();
    }
    const int year = pick(0, 3) == 0 ? pick(1900, 9999) : pick(1990, 2030);
    const int month = pick(1, 12);
    const int day = pick(1, daysIn(month, year));
    text += number(day) + "/" + number(month) + "/" + number(year);
    const std::size_t dateTyped = text.size();
    text += (chance(0.3) ? tail() : "") + "\n";
    const std::string record = bookRecord(id, book, author, student, day, month, year);
    segment.apply = [record, dateTyped](std::size_t typed, Model& model) {
      if (typed >= dateTyped) model.add(record);
    };
    return segment;
  }

  Segment deleteSegment() {
    Segment segment;
    std::string& text = segment.text;
    if (chance(0.1)) {
      // No number: nothing matches, whatever the records' IDs.
      text = chance(0.5) ? "4\n" + notNumberLine() : "4" + notNumberLine();
      return segment;
    }
    std::uint32_t wanted;
    const int kind = pick(0, 9);
    if (kind < 6 && !model_.records.empty()) {
      wanted = u32At(model_.records[static_cast<std::size_t>(pick(0, static_cast<int>(model_.records.size()) - 1))], 0);
    } else if (kind < 8) {
      wanted = 0;
    } else {
      wanted = static_cast<std::uint32_t>(pick(1, 1000000));
    }
    const std::string typedId = std::to_string(static_cast<std::int32_t>(wanted));
    switch (pick(0, 2)) {
      case 0: text = "4 "; break;  // the ID on the choice's line: no wait at the prompt
      case 1: text = "4\r\n" + blankLines(); break;
      default: text = "4\n";
    }
    const std::size_t idAt = text.size();
    text += typedId + (chance(0.3) ? tail() : "") + "\n";
    // Cut inside the ID, the digits typed so far are the ID deleted.
    segment.apply = [typedId, idAt](std::size_t typed, Model& model) {
      if (typed <= idAt) return;
      const std::string part = typedId.substr(0, typed - idAt);
      if (part.find_first_of(kDigits) == std::string::npos) return;
      model.removeId(static_cast<std::uint32_t>(std::stoi(part)));
    };
    return segment;
  }

  // The closing "Press any key" line of View and Search: its first byte is
  // taken, the rest goes to the menu, which takes it as no number.
  std::string keyLine() {
    if (chance(0.5)) return "\n";
    std::string line(1, byteNotIn("\n"));
    if (chance(0.5)) line += notNumberLine();
    else line += "\n";
    return line;
  }

  Segment viewSegment() { return {blankLines() + "3" + (chance(0.3) ? tail() : "") + "\n" + keyLine()}; }

  Segment searchSegment() {
    std::string text = blankLines() + "2" + (chance(0.3) ? tail() : "") + "\n";
    if (chance(0.7)) {
      text += junk(static_cast<std::size_t>(pick(0, 48))) + "\n" + keyLine();
    } else {
      // Too long for the field: the closing prompt takes the next byte at
      // once and the menu gets the rest, which holds no number.
      text += bytesNotIn(static_cast<std::size_t>(pick(49, 3000)), std::string(kDigits) + kWhiteSpace + "+-") + "\n";
    }
    return {text};
  }

  Segment invalidChoiceSegment() {
    switch (pick(0, 3)) {
      case 0: {
        const long long values[] = {pick(6, 100), 1000LL * pick(1, 1000000000), -pick(1, 100),
                                    -1000LL * pick(1, 1000000000)};
        // No digit after the number, or the next pass would read one.
        return {std::to_string(values[pick(0, 3)]) + junk(static_cast<std::size_t>(pick(0, 10)), "\n0123456789") +
                "\n"};
      }
      case 1: return {notNumberLine()};
      case 2: return {"\r\n \t\r\n"};
      default: return {"-" + notNumberLine()};
    }
  }

  Segment anySegment() {
    const int kind = pick(0, 9);
    if (kind < 4) return addSegment(false);
    if (kind < 6) return deleteSegment();
    if (kind < 7) return viewSegment();
    if (kind < 8) return searchSegment();
    return invalidChoiceSegment();
  }

  Segment truncatableSegment() {
    switch (pick(0, 3)) {
      case 0: return deleteSegment();
      case 1: return viewSegment();
      case 2: return searchSegment();
      default: return addSegment(true);
    }
  }

  std::mt19937 random_;
  Model model_;
  std::uint32_t nextId_ = 100;
};

// The script as text for a failure message: bytes outside the printable
// range escaped, long scripts shortened.
std::string shown(const std::string& input) {
  std::string out;
  for (unsigned char c : input.substr(0, 4000)) {
    if (c == '\n') {
      out += "\\n\n";
    } else if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      const char hex[] = "0123456789abcdef";
      out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
    }
  }
  if (input.size() > 4000) out += "... (" + std::to_string(input.size()) + " bytes in all)";
  return out;
}

TEST(RandomDialogue, EveryRunEndsAndKeepsExactlyTheRecordsLeft) {
  constexpr unsigned kFirstSeed = 1;
  constexpr unsigned kScripts = 300;
  int added = 0, removed = 0, cutShort = 0, refusedLogins = 0;
  for (unsigned seed = kFirstSeed; seed < kFirstSeed + kScripts; ++seed) {
    Script script = ScriptWriter(seed).write();
    TestFolder folder;
    folder.writeFile(kDataFile, script.initialFile);
    RunResult run = runProgram(folder, script.input);

    const std::optional<std::string> file = folder.readFile(kDataFile);
    std::string expectedFile = clearTextHeader();
    for (const std::string& record : script.expected.records) expectedFile += record;
    if (script.newUsernameField && file && file->size() >= kHeaderSize) {
      // The password verifier is salted: only its scheme bytes are known.
      expectWrittenHeader(*file, *script.newUsernameField);
      expectedFile.replace(0, kHeaderSize, file->substr(0, kHeaderSize));
    }

    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, script.exitStatus);
    EXPECT_EQ(run.errorOutput, "");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ((file->size() - kHeaderSize) % kRecordSize, 0u) << file->size() << " bytes";
    EXPECT_EQ((file->size() - kHeaderSize) / kRecordSize, script.expected.records.size()) << "records";
    EXPECT_TRUE(*file == expectedFile) << "the data file differs from the modelled records";
    EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "seed " << seed << ", script:\n" << shown(script.input);
      break;
    }
    added += script.expected.added;
    removed += script.expected.removed;
    cutShort += script.cutShort ? 1 : 0;
    refusedLogins += script.exitStatus == 0 ? 1 : 0;
  }
  RecordProperty("records_added", added);
  RecordProperty("records_deleted", removed);
  RecordProperty("scripts_cut_short", cutShort);
  RecordProperty("scripts_refused_at_login", refusedLogins);
}

}  // namespace
}  // namespace desk::testing
