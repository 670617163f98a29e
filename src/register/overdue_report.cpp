#include "register/overdue_report.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <memory>
#include <string_view>
#include <vector>

#include "store/record_rules.h"
#include "base/put_text.h"
#include "register/csv_row.h"
#include "register/name_cell.h"
#include "register/register_output.h"

namespace desk {
namespace {

// Days since 1900-01-01 of a date that Add accepts: from 0 to 2958463 for
// 9999-12-31, which takes 22 bits.
constexpr std::int32_t dayNumber(const IssueDate& date) {
  using namespace std::chrono;
  const year_month_day issued{year{date.year}, month{static_cast<unsigned>(date.month)},
                              day{static_cast<unsigned>(date.day)}};
  return static_cast<std::int32_t>((sys_days{issued} - sys_days{1900y / January / 1}).count());
}
static_assert(dayNumber({.year = 1900, .month = 1, .day = 1}) == 0);

// An overdue record as the sort keeps it: its day number above its record
// number (from 0), so that sorting the keys puts the oldest first and those
// of one day in file order. The record number has 42 bits, more than any
// file's 468-byte records can count (2 PB of them).
using OverdueKey = std::uint64_t;
constexpr unsigned kRecordNumberBits = 42;
constexpr OverdueKey keyOf(std::int32_t day, std::uint64_t recordNumber) {
  return static_cast<OverdueKey>(day) << kRecordNumberBits | recordNumber;
}
constexpr std::int32_t dayOf(OverdueKey key) { return static_cast<std::int32_t>(key >> kRecordNumberBits); }
constexpr std::uint64_t recordNumberOf(OverdueKey key) { return key & ((OverdueKey{1} << kRecordNumberBits) - 1); }

// Sorts keys that stand in file order by their day, keeping the file order
// among those of one day: a radix sort, stable, of the days counted from the
// earliest, in one pass of up to 16 bits (179 years) or two of up to 11,
// through a second array as long as the keys. It takes time in proportion to
// the keys, whatever their order, where a comparison sort of a register
// with a few records out of place takes several times as long.
void sortByDay(std::vector<OverdueKey>& keys, std::int32_t earliest, std::int32_t latest) {
  const auto span = static_cast<std::uint32_t>(latest - earliest);
  const unsigned bits = static_cast<unsigned>(std::bit_width(span));
  const unsigned passes = bits <= 16 ? 1 : 2;
  const unsigned digitBits = (bits + passes - 1) / passes;
  const std::size_t digits = std::size_t{1} << digitBits;
  std::vector<OverdueKey> sorted(keys.size());
  std::vector<std::size_t> starts(digits + 1);
  for (unsigned pass = 0; pass < passes; ++pass) {
    const unsigned shift = pass * digitBits;
    const auto digitOf = [&](OverdueKey key) {
      return static_cast<std::size_t>(static_cast<std::uint32_t>(dayOf(key) - earliest) >> shift) & (digits - 1);
    };
    std::fill(starts.begin(), starts.end(), 0);
    for (OverdueKey key : keys) ++starts[digitOf(key) + 1];
    for (std::size_t digit = 1; digit <= digits; ++digit) starts[digit] += starts[digit - 1];
    for (OverdueKey key : keys) sorted[starts[digitOf(key)]++] = key;
    keys.swap(sorted);
  }
}

// The records left out: how many, and the first few numbers (from 1).
struct LeftOut {
  static constexpr std::size_t kListedAtMost = 5;
  std::uint64_t count = 0;
  std::vector<std::uint64_t> first;

  void add(std::uint64_t recordNumber) {
    if (++count <= kListedAtMost) first.push_back(recordNumber);
  }

  // "records left out, with a date that Add would refuse: 2 (records 3, 7)"
  std::string text() const {
    std::string line = "records left out, with a date that Add would refuse: " + std::to_string(count);
    line += count == 1 ? " (record " : " (records ";
    for (std::size_t i = 0; i < first.size(); ++i) line += (i > 0 ? ", " : "") + std::to_string(first[i]);
    return line + (count > first.size() ? ", ...)" : ")");
  }
};

// Reads records by their number, in an order of the caller's, through a few
// windows of records, each following one run of the walk. A record near a
// window, just after or just before it, refills that window at twice its
// last size, up to the record reader's read size: a register kept in date
// order is read in as few calls as a walk in file order, backwards as well.
// A record far from every window is read alone into a slot of its own, so
// that a walk in no order copies no more than it needs, and records out of
// place in an ordered register do not break its run; a record near that
// slot's starts a new run in the window used longest ago. A few windows, so
// that runs through several parts of the file at once (a register made by
// joining others) each keep theirs.
class RecordsByNumber {
 public:
  explicit RecordsByNumber(File& file) : file_(file) {
    for (std::size_t i = 0; i < kRuns; ++i)
      windows_[i].bytes = std::make_unique<unsigned char[]>(kMostRecords * RECORD_SIZE);
    windows_[kRuns].bytes = std::make_unique<unsigned char[]>(RECORD_SIZE);
  }

  // The record's bytes, valid until the next call. A record that the walk
  // in file order found but that is no longer whole is a read failure.
  Status record(std::uint64_t number, const unsigned char*& bytes) {
    Window* window = &windows_[lastUsed_];
    if (!window->holds(number)) {
      window = nullptr;
      for (Window& each : windows_)
        if (each.holds(number)) window = &each;
      if (window == nullptr) {
        const Status status = readWindowFor(number, window);
        if (!status.ok()) return status;
      }
      window->usedAt = ++uses_;
      lastUsed_ = static_cast<std::size_t>(window - windows_.data());
    }
    bytes = &window->bytes[(number - window->first) * RECORD_SIZE];
    return Status::success();
  }

 private:
  static constexpr std::size_t kMostRecords = RecordReader::kReadSize / RECORD_SIZE;
  // Windows for runs; one more slot after them holds a record read alone.
  static constexpr std::size_t kRuns = 4;

  struct Window {
    std::unique_ptr<unsigned char[]> bytes;
    std::uint64_t first = 0;
    std::size_t count = 0;
    std::size_t span = 0;  // records of its last read
    std::uint64_t usedAt = 0;

    bool holds(std::uint64_t number) const { return number >= first && number - first < count; }
    bool precedes(std::uint64_t number) const {
      return count > 0 && number >= first + count && number - (first + count) < kMostRecords;
    }
    bool follows(std::uint64_t number) const { return count > 0 && number < first && first - number <= kMostRecords; }
    bool near(std::uint64_t number) const { return precedes(number) || follows(number); }
  };

  Status readWindowFor(std::uint64_t number, Window*& chosen) {
    Window* const alone = &windows_[kRuns];
    Window* window = nullptr;
    for (std::size_t i = 0; i < kRuns; ++i)
      if (windows_[i].near(number)) window = &windows_[i];
    std::size_t records = 1;
    bool backwards = false;
    if (window != nullptr) {
      records = std::min(2 * window->span, kMostRecords);
      backwards = window->follows(number);
    } else if (alone->near(number)) {
      records = 2;
      backwards = alone->follows(number);
      window = &*std::min_element(windows_.begin(), windows_.begin() + kRuns,
                                  [](const Window& a, const Window& b) { return a.usedAt < b.usedAt; });
    } else {
      window = alone;
    }
    std::uint64_t from = number;
    if (backwards) {
      from = number + 1 > records ? number + 1 - records : 0;
      records = static_cast<std::size_t>(number + 1 - from);
    }
    std::size_t bytesRead = 0;
    const Status status =
        file_.readAt(HEADER_SIZE + from * RECORD_SIZE, window->bytes.get(), records * RECORD_SIZE, bytesRead);
    window->first = from;
    window->count = status.ok() ? bytesRead / RECORD_SIZE : 0;
    window->span = records;
    if (!status.ok()) return status;
    if (!window->holds(number))
      return Status::failure(Status::Kind::Other, "read", file_.name(), "a record read before is no longer whole", 0);
    chosen = window;
    return Status::success();
  }

  File& file_;
  std::array<Window, kRuns + 1> windows_;
  std::size_t lastUsed_ = 0;
  std::uint64_t uses_ = 0;
};

std::size_t digitCount(std::uint64_t value) {
  std::size_t digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

// The value's digits at the right of `width` columns, which hold them all.
char* putRightAligned(char* out, std::uint32_t value, std::size_t width) {
  char* const end = putBlanks(out, width);
  char* digit = end;
  do {
    *--digit = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

char* putLeftAligned(char* out, std::string_view text, std::size_t width) {
  return putBlanks(putText(out, text), width > text.size() ? width - text.size() : 0);
}

// The text report's columns, two blanks apart, in at most 99 columns.
struct TextLayout {
  static constexpr std::size_t kLineColumns = 99;
  static constexpr std::size_t kGap = 2;
  static constexpr std::size_t kDateColumns = 10;
  static constexpr std::string_view kDaysHeading = "Days";
  static constexpr std::string_view kDateHeading = "Issued";
  static constexpr std::string_view kIdHeading = "Book ID";
  std::size_t days;
  std::size_t id;
  std::size_t bookName;
  std::size_t author;
  std::size_t student;

  TextLayout(std::uint64_t mostDays, std::uint32_t largestId)
      : days(std::max(kDaysHeading.size(), digitCount(mostDays))),
        id(std::max(kIdHeading.size(), digitCount(largestId))) {
    const std::size_t names = kLineColumns - days - kDateColumns - id - 5 * kGap;
    bookName = names / 3;
    author = names / 3;
    student = names - bookName - author;
  }
};

// The most one line of the text report takes: the numbers, the date, the
// gaps, the three names with every byte escaped, and the blanks that
// putBlanks() may write after the end.
constexpr std::size_t kTextRowMaxSize = 20 + TextLayout::kDateColumns + kUnsignedDigits + 5 * TextLayout::kGap +
                                        3 * nameCellMaxSize(TextLayout::kLineColumns) + 1 + 15;
static_assert(kTextRowMaxSize <= OutputBuffer::kPieceMaxSize);
static_assert(kSignedDigits + kCsvRowMaxSize + 1 <= OutputBuffer::kPieceMaxSize);

char* putHeading(char* out, const TextLayout& layout) {
  out = putBlanks(out, layout.days - TextLayout::kDaysHeading.size());
  out = putText(out, TextLayout::kDaysHeading);
  out = putBlanks(out, TextLayout::kGap);
  out = putLeftAligned(out, TextLayout::kDateHeading, TextLayout::kDateColumns);
  out = putBlanks(out, TextLayout::kGap + layout.id - TextLayout::kIdHeading.size());
  out = putText(out, TextLayout::kIdHeading);
  out = putBlanks(out, TextLayout::kGap);
  out = putLeftAligned(out, "Book name", layout.bookName + TextLayout::kGap);
  out = putLeftAligned(out, "Author", layout.author + TextLayout::kGap);
  return putText(out, "Student\n");
}

// `date` is the record's date as putIssueDate() writes it, formatted once
// for all the records of one day.
char* putTextRow(char* out, const TextLayout& layout, std::uint32_t daysOut, std::string_view date,
                 RecordView record) {
  out = putRightAligned(out, daysOut, layout.days);
  out = putBlanks(out, TextLayout::kGap);
  out = putText(out, date);
  out = putBlanks(out, TextLayout::kGap);
  out = putRightAligned(out, record.bookId(), layout.id);
  out = putBlanks(out, TextLayout::kGap);
  out = putNameCell(out, record.bookName(), layout.bookName, true);
  out = putBlanks(out, TextLayout::kGap);
  out = putNameCell(out, record.authorName(), layout.author, true);
  out = putBlanks(out, TextLayout::kGap);
  out = putNameCell(out, record.studentName(), layout.student, false);
  *out++ = '\n';
  return out;
}

// "Overdue on 2026-12-25 (out more than 14 days): 3"
std::string countLine(const OverdueQuery& query, std::uint64_t count) {
  char date[3 * kSignedDigits + 2];
  char* end = putIssueDate(date, query.today);
  return "Overdue on " + std::string(date, static_cast<std::size_t>(end - date)) + " (out more than " +
         std::to_string(query.days) + (query.days == 1 ? " day): " : " days): ") + std::to_string(count) + "\n";
}

// The report reads the data file itself, in one open: its second pass
// picks the overdue records by their numbers in the file that the first
// pass walked.
int reportFileFailure(RegisterOutcome::Kind kind, const std::string& path, const Status& status) {
  return reportRegisterFailure(path, RegisterOutcome::failed(kind, status.reasonInWords()));
}

}  // namespace

int reportOverdue(const std::string& path, const OverdueQuery& query, ConsoleOutput& output) {
  File file;
  // A link under the name is followed only where its maker may read what it leads to.
  Status status = File::open(path, File::Access::ReadOnly, file, File::Links::OwnerMayRead);
  if (!status.ok()) return reportFileFailure(RegisterOutcome::Kind::NotOpened, path, status);

  // The walk in file order: the overdue records' keys, and what the text
  // report's columns need.
  const std::int32_t today = dayNumber(query.today);
  std::vector<OverdueKey> overdue;
  LeftOut leftOut;
  std::uint32_t largestId = 0;
  std::int32_t earliest = today;  // the days of the overdue records
  std::int32_t latest = 0;
  std::uint64_t records = 0;
  // The last valid date met, and its day number; to begin with, day 0.
  IssueDate lastDate{.year = 1900, .month = 1, .day = 1};
  std::int32_t issued = 0;
  status = forEachRecordBlock(file, [&](const RecordBlock& block) {
    for (RecordView record : block) {
      ++records;
      const IssueDate date = record.issueDate();
      // Records of one day mostly stand together: the day is worked out once.
      if (date.day != lastDate.day || date.month != lastDate.month || date.year != lastDate.year) {
        if (!isValidDate(date)) {
          leftOut.add(records);
          continue;
        }
        lastDate = date;
        issued = dayNumber(date);
      }
      if (static_cast<std::int64_t>(today) - issued <= static_cast<std::int64_t>(query.days)) continue;
      overdue.push_back(keyOf(issued, records - 1));
      largestId = std::max(largestId, record.bookId());
      earliest = std::min(earliest, issued);
      latest = std::max(latest, issued);
    }
    return true;
  });
  if (!status.ok()) return reportFileFailure(RegisterOutcome::Kind::ReadFailed, path, status);
  // A register is mostly kept in the order of its dates, and then already sorted.
  if (!std::is_sorted(overdue.begin(), overdue.end())) sortByDay(overdue, earliest, latest);

  OutputBuffer out(output);
  const TextLayout layout(overdue.empty() ? 0 : static_cast<std::uint64_t>(today - dayOf(overdue.front())),
                          largestId);
  if (query.csv)
    out.append("days_out,book_id,book_name,author,student,issue_date\r\n");
  else if (!overdue.empty())
    out.filledTo(putHeading(out.room(), layout));
  RecordsByNumber byNumber(file);
  std::int32_t dateShown = -1;
  char dateText[3 * kSignedDigits + 2];
  std::string_view date;
  for (OverdueKey key : overdue) {
    const unsigned char* bytes = nullptr;
    status = byNumber.record(recordNumberOf(key), bytes);
    if (!status.ok()) return reportFileFailure(RegisterOutcome::Kind::ReadFailed, path, status);
    const RecordView record(bytes);
    const auto daysOut = static_cast<std::uint32_t>(today - dayOf(key));
    if (query.csv) {
      char* row = putNumber(out.room(), daysOut);
      *row++ = ',';
      out.filledTo(putCsvRow(row, record));
    } else {
      if (dayOf(key) != dateShown) {
        dateShown = dayOf(key);
        const char* end = putIssueDate(dateText, record.issueDate());
        date = std::string_view(dateText, static_cast<std::size_t>(end - dateText));
      }
      out.filledTo(putTextRow(out.room(), layout, daysOut, date, record));
    }
    if (out.failed()) return reportOutputFailure();
  }
  status = file.close();
  if (!status.ok()) return reportFileFailure(RegisterOutcome::Kind::ReadFailed, path, status);
  if (!query.csv) out.append(countLine(query, overdue.size()));
  if (!out.flush()) return reportOutputFailure();
  if (leftOut.count > 0) reportError(leftOut.text());
  return kRegisterOk;
}

}  // namespace desk
