#include "lending_register/overdue_report.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/put_text.h"
#include "lending_register/csv_row.h"
#include "lending_register/name_cell.h"
#include "lending_register/overdue_rule.h"
#include "lending_register/register_output.h"
#include "register/listed_records.h"
#include "register/record_rules.h"

namespace desk {
namespace {

// An overdue record as the report orders it: its day above its index among
// the overdue records (from 0, in register order), above one bit that says
// whether it is streamed (see OverdueWalks), so that sorting the keys puts
// the oldest first and those of one day in register order. The index has
// 41 bits, more than any register's 468-byte records can count (1 PB of
// them).
using OverdueKey = std::uint64_t;
constexpr unsigned kIndexBits = 41;
constexpr OverdueKey keyOf(std::int32_t day, std::uint64_t index) {
  return static_cast<OverdueKey>(day) << (kIndexBits + 1) | index << 1;
}
constexpr std::int32_t dayOf(OverdueKey key) { return static_cast<std::int32_t>(key >> (kIndexBits + 1)); }
constexpr std::uint64_t indexOf(OverdueKey key) { return (key >> 1) & ((OverdueKey{1} << kIndexBits) - 1); }
constexpr bool isStreamed(OverdueKey key) { return (key & 1) != 0; }

// Sorts keys that stand in register order by their day, keeping the register
// order among those of one day: a radix sort, stable, of the days counted
// from the earliest, in one pass of up to 16 bits (179 years) or two of up
// to 11, through a second array as long as the keys. It takes time in
// proportion to the keys, whatever their order, where a comparison sort of a
// register with a few records out of place takes several times as long.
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

// Marks as streamed the longest run of keys, standing in register order,
// whose days never go down: those come in the report's order as the
// register hands them out. The others are the records out of place. A
// patience sort, in time n log n, through two arrays of 4 bytes a key; a
// register of 2^32 overdue records or more is left with none streamed.
void markStreamed(std::vector<OverdueKey>& keys) {
  constexpr std::uint32_t kNone = UINT32_MAX;
  if (keys.empty() || keys.size() >= kNone) return;
  // ends[k]: the key ending the run of k + 1 keys whose last day is the
  // earliest found so far; before[i]: the key before key i in its run.
  std::vector<std::uint32_t> ends;
  ends.reserve(keys.size());
  std::vector<std::uint32_t> before(keys.size());
  for (std::uint32_t i = 0; i < keys.size(); ++i) {
    const std::int32_t day = dayOf(keys[i]);
    const auto at = std::upper_bound(ends.begin(), ends.end(), day,
                                     [&](std::int32_t d, std::uint32_t end) { return d < dayOf(keys[end]); });
    before[i] = at == ends.begin() ? kNone : *(at - 1);
    if (at == ends.end())
      ends.push_back(i);
    else
      *at = i;
  }
  for (std::uint32_t i = ends.back(); i != kNone; i = before[i]) keys[i] |= 1;
}

// What the first walk found.
struct FirstWalk {
  std::vector<OverdueKey> keys;  // in register order
  ListedRecords leftOut;
  std::uint64_t records = 0;
  std::uint32_t largestId = 0;        // of the overdue records
  std::int32_t earliest = 0, latest = 0;  // their days
};

// A register that changed between two walks: the report would mix the two.
RegisterOutcome changedMeanwhile() {
  return RegisterOutcome::failed(RegisterOutcome::Kind::ReadFailed, "the register changed while the report read it");
}

// What a later walk's visitor asks for after a record.
enum class Next {
  More,     // the next overdue record
  Done,     // no more: the walk still counts the rest
  Abandon,  // the report stops (its output failed, or the register changed)
};

// Walks the register again, handing `visit` each overdue record among the
// first walk's records, with its index among them; a register that grew
// meanwhile is read no further than the first walk read it. A walk that is
// not abandoned must meet as many records, and as many of them overdue, as
// the first: a delete in between is a failed read, not a mixed report.
template <typename Visit>
RegisterOutcome walkOverdue(BookRegister& books, const OverdueQuery& query, const FirstWalk& first, Visit visit) {
  OverdueRule rule(query);
  std::uint64_t met = 0;
  std::uint64_t index = 0;
  Next next = Next::More;
  const RegisterOutcome outcome = books.forEachRecord([&](const RecordBlock& block) {
    for (RecordView record : block) {
      if (met == first.records) return false;
      ++met;
      std::int32_t day = 0;
      if (rule.judge(record, day) != OverdueRule::Verdict::Overdue) continue;
      if (next == Next::More) next = visit(index, day, record);
      if (next == Next::Abandon) return false;
      ++index;
    }
    return true;
  });
  if (outcome.ok() && next != Next::Abandon && (met != first.records || index != first.keys.size()))
    return changedMeanwhile();
  return outcome;
}

// The walks after the first, which hand the overdue records out in the
// report's order, through forEachRecord() alone, in no more memory than the
// keys and a buffer for records out of place.
//
// The streamed records come in the report's order among themselves as the
// register hands them out; a walk passes them on as it meets them. Each
// record out of place is copied into the buffer by a walk before, so that
// the streaming walk puts it between the streamed ones where the report
// wants it. When the buffer cannot hold them all, the report is made in
// rounds, each of one walk to fill the buffer and one to stream, as far
// along the report as the buffer reaches. A register kept in the order of
// its dates takes one walk after the first; one with a few records out of
// place, two; one in no order at all, two for each bufferful.
class OverdueWalks {
 public:
  OverdueWalks(BookRegister& books, const OverdueQuery& query, const FirstWalk& first)
      : books_(books), query_(query), first_(first) {}

  // Hands `emit` each overdue record in the report's order, with its key;
  // stops when emit returns false.
  template <typename Emit>
  RegisterOutcome run(Emit emit) {
    const std::vector<OverdueKey>& keys = first_.keys;
    std::size_t outOfPlace = 0;
    for (OverdueKey key : keys) outOfPlace += isStreamed(key) ? 0 : 1;
    // The buffer takes at least 1 MiB, and no more than the sort's second
    // array, let go by now, took.
    const std::size_t budget = std::max<std::size_t>(std::size_t{1} << 20, keys.size() * sizeof(OverdueKey));
    const std::size_t slots = std::min(outOfPlace, budget / (RECORD_SIZE + sizeof(Wanted)));
    std::vector<RecordBytes> buffer(slots);
    std::vector<Wanted> wanted;
    wanted.reserve(slots);
    stopped_ = false;
    for (std::size_t from = 0; from < keys.size() && !stopped_;) {
      // This round: the report from `from` up to the first record out of
      // place that the buffer cannot take.
      wanted.clear();
      std::size_t to = from;
      bool anyStreamed = false;
      for (; to < keys.size(); ++to) {
        if (isStreamed(keys[to])) {
          anyStreamed = true;
        } else if (wanted.size() < slots) {
          wanted.push_back({keys[to], wanted.size()});
        } else {
          break;
        }
      }
      RegisterOutcome outcome = fillBuffer(wanted, buffer);
      if (outcome.ok()) outcome = stream(from, to, anyStreamed, buffer, emit);
      if (!outcome.ok()) return outcome;
      from = to;
    }
    return RegisterOutcome::done();
  }

 private:
  // A record out of place wanted in this round, and its slot in the buffer.
  struct Wanted {
    OverdueKey key;
    std::size_t slot;
  };

  // Whether the record a later walk met is the one the first walk found.
  bool sameAsFirst(OverdueKey key, std::int32_t day, RecordView record) const {
    return day == dayOf(key) && record.bookId() <= first_.largestId;
  }

  // Copies the records out of place that the round wants into the buffer.
  RegisterOutcome fillBuffer(std::vector<Wanted>& wanted, std::vector<RecordBytes>& buffer) {
    if (wanted.empty()) return RegisterOutcome::done();
    std::sort(wanted.begin(), wanted.end(),
              [](const Wanted& a, const Wanted& b) { return indexOf(a.key) < indexOf(b.key); });
    std::size_t next = 0;
    bool same = true;
    RegisterOutcome outcome =
        walkOverdue(books_, query_, first_, [&](std::uint64_t index, std::int32_t day, RecordView record) {
          const Wanted& due = wanted[next];
          if (index < indexOf(due.key)) return Next::More;
          same = index == indexOf(due.key) && sameAsFirst(due.key, day, record);
          if (!same) return Next::Abandon;
          std::memcpy(buffer[due.slot].data(), record.bytes().data(), RECORD_SIZE);
          return ++next < wanted.size() ? Next::More : Next::Done;
        });
    if (outcome.ok() && (!same || next < wanted.size())) outcome = changedMeanwhile();
    return outcome;
  }

  // Hands out the report from `from` to `to`: the streamed records as the
  // walk meets them, those out of place from the buffer between them.
  template <typename Emit>
  RegisterOutcome stream(std::size_t from, std::size_t to, bool anyStreamed, const std::vector<RecordBytes>& buffer,
                         Emit& emit) {
    const std::vector<OverdueKey>& keys = first_.keys;
    std::size_t at = from;
    std::size_t slot = 0;
    // The records out of place due before the next streamed one.
    const auto emitBuffered = [&] {
      for (; at < to && !isStreamed(keys[at]) && !stopped_; ++at)
        stopped_ = !emit(keys[at], RecordView(buffer[slot++].data()));
    };
    bool same = true;
    RegisterOutcome outcome = RegisterOutcome::done();
    emitBuffered();
    if (anyStreamed && !stopped_)
      outcome =
          walkOverdue(books_, query_, first_, [&](std::uint64_t index, std::int32_t day, RecordView record) {
            if (index < indexOf(keys[at])) return Next::More;
            same = index == indexOf(keys[at]) && sameAsFirst(keys[at], day, record);
            if (!same) return Next::Abandon;
            stopped_ = !emit(keys[at++], record);
            emitBuffered();
            return stopped_ ? Next::Abandon : at < to ? Next::More : Next::Done;
          });
    if (!outcome.ok()) return outcome;
    if (!same || (!stopped_ && at < to)) return changedMeanwhile();
    return RegisterOutcome::done();
  }

  BookRegister& books_;
  const OverdueQuery& query_;
  const FirstWalk& first_;
  bool stopped_ = false;  // emit asked to stop
};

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

}  // namespace

int reportOverdue(const RegisterName& name, BookRegister& books, const OverdueQuery& query, ConsoleOutput& output) {
  // The first walk: the overdue records' keys, and what the text report's
  // columns need.
  OverdueRule rule(query);
  const std::int32_t today = rule.today();
  FirstWalk first;
  first.earliest = today;
  RegisterOutcome outcome = books.forEachRecord([&](const RecordBlock& block) {
    for (RecordView record : block) {
      ++first.records;
      std::int32_t day = 0;
      const OverdueRule::Verdict verdict = rule.judge(record, day);
      if (verdict == OverdueRule::Verdict::Refused) first.leftOut.add(first.records);
      if (verdict != OverdueRule::Verdict::Overdue) continue;
      first.keys.push_back(keyOf(day, first.keys.size()));
      first.largestId = std::max(first.largestId, record.bookId());
      first.earliest = std::min(first.earliest, day);
      first.latest = std::max(first.latest, day);
    }
    return true;
  });
  if (!outcome.ok()) return reportRegisterFailure(name, outcome);
  std::vector<OverdueKey>& keys = first.keys;
  // A register is mostly kept in the order of its dates, and then already
  // sorted, every record streamed.
  if (std::is_sorted(keys.begin(), keys.end())) {
    for (OverdueKey& key : keys) key |= 1;
  } else {
    markStreamed(keys);
    sortByDay(keys, first.earliest, first.latest);
  }

  OutputBuffer out(output);
  const TextLayout layout(keys.empty() ? 0 : static_cast<std::uint64_t>(today - dayOf(keys.front())),
                          first.largestId);
  if (query.csv)
    out.append("days_out,book_id,book_name,author,student,issue_date\r\n");
  else if (!keys.empty())
    out.filledTo(putHeading(out.room(), layout));
  std::int32_t dateShown = -1;
  char dateText[3 * kSignedDigits + 2];
  std::string_view date;
  outcome = OverdueWalks(books, query, first).run([&](OverdueKey key, RecordView record) {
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
    return !out.failed();
  });
  if (out.failed()) return reportOutputFailure();
  if (!outcome.ok()) return reportRegisterFailure(name, outcome);
  if (!query.csv) out.append(countLine(query, keys.size()));
  if (!out.flush()) return reportOutputFailure();
  reportLeftOut(first.leftOut);
  return kRegisterOk;
}

}  // namespace desk
