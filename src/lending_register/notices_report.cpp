#include "lending_register/notices_report.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "base/put_text.h"
#include "lending_register/csv_row.h"
#include "lending_register/name_cell.h"
#include "lending_register/overdue_rule.h"

namespace desk {
namespace {

// What the walks hold at a time: the overdue issues of a million records
// with names of some 20 bytes each.
constexpr std::size_t kHeldBytes = std::size_t{64} << 20;

// The held issues' bytes, in blocks of 1 MiB that never move, so that
// holding a million issues copies none of them again.
class IssueArena {
 public:
  static constexpr unsigned kBlockBits = 20;
  static constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;

  // Room for `size` bytes (at most 106), and where it is.
  unsigned char* room(std::size_t size, std::uint64_t& place) {
    if (blocks_.empty() || used_ + size > kBlockSize) {
      blocks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(kBlockSize));
      used_ = 0;
    }
    place = (static_cast<std::uint64_t>(blocks_.size() - 1) << kBlockBits) | used_;
    unsigned char* at = blocks_.back().get() + used_;
    used_ += size;
    return at;
  }
  const unsigned char* at(std::uint64_t place) const {
    return blocks_[place >> kBlockBits].get() + (place & (kBlockSize - 1));
  }
  void clear() {
    blocks_.clear();
    used_ = 0;
  }

 private:
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  std::size_t used_ = 0;
};

// A student with overdue issues, and those issues as the walk holding them
// met them (in register order): each its day above its place in the arena
// (42 bits, 4 TiB), where its ID and two names are packed.
struct Student {
  std::string name;  // the field's text, as stored
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;  // what holding all of them takes
  using Issue = std::uint64_t;
  static constexpr unsigned kPlaceBits = 42;
  static std::int32_t dayOf(Issue issue) { return static_cast<std::int32_t>(issue >> kPlaceBits); }
  static std::uint64_t placeOf(Issue issue) { return issue & ((std::uint64_t{1} << kPlaceBits) - 1); }
  std::vector<Issue> issues;

  // What holding an issue with these names takes.
  static std::size_t heldSize(std::string_view bookName, std::string_view author) {
    return 4 + 2 + bookName.size() + author.size() + sizeof(Issue);
  }
  // The ID, then each name's text after its length in a byte.
  void hold(IssueArena& arena, std::uint32_t bookId, std::string_view bookName, std::string_view author,
            std::int32_t day) {
    std::uint64_t place = 0;
    unsigned char* out = arena.room(6 + bookName.size() + author.size(), place);
    issues.push_back(static_cast<std::uint64_t>(day) << kPlaceBits | place);
    putU32(out, bookId);
    out[4] = static_cast<unsigned char>(bookName.size());
    std::memcpy(out + 5, bookName.data(), bookName.size());
    out[5 + bookName.size()] = static_cast<unsigned char>(author.size());
    std::memcpy(out + 6 + bookName.size(), author.data(), author.size());
  }
  void letGo() { std::vector<Issue>().swap(issues); }
};

// A held issue as its page shows it.
struct HeldIssue {
  std::uint32_t bookId;
  std::string_view bookName;
  std::string_view author;
};

HeldIssue heldAt(const IssueArena& arena, Student::Issue held) {
  const unsigned char* bytes = arena.at(Student::placeOf(held));
  const auto* text = reinterpret_cast<const char*>(bytes);
  const std::size_t bookLength = bytes[4];
  return {getU32(bytes), std::string_view(text + 5, bookLength),
          std::string_view(text + 6 + bookLength, bytes[5 + bookLength])};
}

// The date of a day number.
IssueDate dateOfDay(std::int32_t day) {
  using namespace std::chrono;
  const year_month_day date{sys_days{1900y / January / 1} + days{day}};
  return {.year = static_cast<int>(date.year()), .month = static_cast<std::int32_t>(static_cast<unsigned>(date.month())),
          .day = static_cast<std::int32_t>(static_cast<unsigned>(date.day()))};
}

// The students met, found by the record's own bytes with no string made
// per record: open addressing over a table of a power of two slots, at
// most half of them taken, each the student's place plus one.
class StudentIndex {
 public:
  // The student's place in `students`, added when not there yet.
  std::uint32_t findOrAdd(std::string_view name, std::vector<Student>& students) {
    if (2 * (students.size() + 1) > slots_.size()) grow(students);
    const std::uint64_t hash = hashOf(name);
    for (std::size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at] == 0) {
        students.push_back({});
        students.back().name = std::string(name);
        hashes_.push_back(hash);
        slots_[at] = static_cast<std::uint32_t>(students.size());
        return slots_[at] - 1;
      }
      const std::uint32_t place = slots_[at] - 1;
      if (hashes_[place] == hash && students[place].name == name) return place;
    }
  }
  // The student's place, or none.
  std::optional<std::uint32_t> find(std::string_view name, const std::vector<Student>& students) const {
    if (slots_.empty()) return std::nullopt;
    const std::uint64_t hash = hashOf(name);
    for (std::size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at] == 0) return std::nullopt;
      const std::uint32_t place = slots_[at] - 1;
      if (hashes_[place] == hash && students[place].name == name) return place;
    }
  }

 private:
  // FNV-1a: names are short, and most of the time goes to the lookup.
  static std::uint64_t hashOf(std::string_view name) {
    std::uint64_t hash = 14695981039346656037u;
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211u;
    return hash ^ (hash >> 29);
  }
  void grow(const std::vector<Student>& students) {
    slots_.assign(std::max<std::size_t>(64, 2 * slots_.size()), 0);
    for (std::uint32_t place = 0; place < students.size(); ++place) {
      std::size_t at = hashes_[place] & (slots_.size() - 1);
      while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = place + 1;
    }
  }

  std::vector<std::uint32_t> slots_;
  std::vector<std::uint64_t> hashes_;  // of each student, by place
};

struct FirstWalk {
  std::vector<Student> students;  // as first met
  StudentIndex index;             // name to place in `students`
  ListedRecords leftOut;
  std::uint64_t records = 0;
  std::uint64_t overdue = 0;
  bool holdsAll = true;  // every issue held, within kHeldBytes
  std::uint64_t held = 0;
};

RegisterOutcome changedMeanwhile() {
  return RegisterOutcome::failed(RegisterOutcome::Kind::ReadFailed, "the register changed while the report read it");
}

// A page's columns, two blanks apart, in at most 79 columns.
struct PageLayout {
  static constexpr std::size_t kLineColumns = 79;
  static constexpr std::size_t kGap = 2;
  static constexpr std::size_t kDateColumns = 10;
  static constexpr std::string_view kStudentLabel = "Student: ";
  static constexpr std::string_view kDaysHeading = "Days";
  static constexpr std::string_view kDateHeading = "Issued";
  static constexpr std::string_view kIdHeading = "Book ID";
  std::size_t days;
  std::size_t id;
  std::size_t bookName;
  std::size_t author;

  PageLayout(std::uint64_t mostDays, std::uint32_t largestId)
      : days(std::max(kDaysHeading.size(), digitCount(mostDays))),
        id(std::max(kIdHeading.size(), digitCount(largestId))) {
    const std::size_t names = kLineColumns - days - kDateColumns - id - 4 * kGap;
    bookName = names / 2;
    author = names - bookName;
  }
};

constexpr std::size_t kPageRowMaxSize = 20 + PageLayout::kDateColumns + kUnsignedDigits + 4 * PageLayout::kGap +
                                        2 * nameCellMaxSize(PageLayout::kLineColumns) + 1 + 15;
static_assert(kPageRowMaxSize <= OutputBuffer::kPieceMaxSize);
constexpr std::size_t kNoticeCsvRowMaxSize =
    3 * (3 + 2 * kNameSize) + kSignedDigits + kUnsignedDigits + 3 * kSignedDigits + 2 + 5 + 2;
static_assert(kNoticeCsvRowMaxSize <= OutputBuffer::kPieceMaxSize);

char* putHeading(char* out, const PageLayout& layout) {
  out = putBlanks(out, layout.days - PageLayout::kDaysHeading.size());
  out = putText(out, PageLayout::kDaysHeading);
  out = putBlanks(out, PageLayout::kGap);
  out = putText(out, PageLayout::kDateHeading);
  out = putBlanks(out, PageLayout::kDateColumns - PageLayout::kDateHeading.size() + PageLayout::kGap + layout.id -
                           PageLayout::kIdHeading.size());
  out = putText(out, PageLayout::kIdHeading);
  out = putBlanks(out, PageLayout::kGap);
  out = putText(out, "Book name");
  out = putBlanks(out, layout.bookName - 9 + PageLayout::kGap);
  return putText(out, "Author\n");
}

char* putPageRow(char* out, const PageLayout& layout, std::uint32_t daysOut, std::string_view date,
                 const HeldIssue& issue) {
  out = putRightAligned(out, daysOut, layout.days);
  out = putBlanks(out, PageLayout::kGap);
  out = putText(out, date);
  out = putBlanks(out, PageLayout::kGap);
  out = putRightAligned(out, issue.bookId, layout.id);
  out = putBlanks(out, PageLayout::kGap);
  out = putNameCell(out, issue.bookName, layout.bookName, true);
  out = putBlanks(out, PageLayout::kGap);
  out = putNameCell(out, issue.author, layout.author, false);
  *out++ = '\n';
  return out;
}

// Writes the notices of the students held, in name order.
class NoticeWriter {
 public:
  NoticeWriter(OutputBuffer& out, const OverdueQuery& query, std::int32_t today, const IssueArena& arena)
      : out_(out), query_(query), today_(today), arena_(arena) {}

  void begin() {
    if (query_.csv) out_.append("student,days_out,book_id,book_name,author,issue_date\r\n");
  }

  // One student's issues, all held: oldest first, those of one day in the
  // order they were met.
  void write(Student& student) {
    const auto byDay = [](Student::Issue a, Student::Issue b) { return Student::dayOf(a) < Student::dayOf(b); };
    // A register kept in the order of its dates hands them out sorted.
    if (!std::is_sorted(student.issues.begin(), student.issues.end(), byDay))
      std::stable_sort(student.issues.begin(), student.issues.end(), byDay);
    if (query_.csv) {
      char cell[3 + 2 * kNameSize];
      const std::string_view name(cell, static_cast<std::size_t>(putCsvName(cell, student.name) - cell));
      for (const Student::Issue held : student.issues) {
        const HeldIssue issue = heldAt(arena_, held);
        char* row = putText(out_.room(), name);
        *row++ = ',';
        row = putNumber(row, daysOut(held));
        *row++ = ',';
        row = putNumber(row, issue.bookId);
        *row++ = ',';
        row = putCsvName(row, issue.bookName);
        *row++ = ',';
        row = putCsvName(row, issue.author);
        *row++ = ',';
        row = putText(row, dateText(Student::dayOf(held)));
        out_.filledTo(putText(row, "\r\n"));
      }
      return;
    }
    std::uint32_t largestId = 0;
    for (const Student::Issue held : student.issues) largestId = std::max(largestId, heldAt(arena_, held).bookId);
    const PageLayout layout(daysOut(student.issues.front()), largestId);
    char* line = out_.room();
    if (pages_++ > 0) *line++ = '\f';
    line = putText(line, PageLayout::kStudentLabel);
    line = putNameCell(line, student.name, PageLayout::kLineColumns - PageLayout::kStudentLabel.size(), false);
    line = putText(line, "\n\n");
    out_.filledTo(putHeading(line, layout));
    for (const Student::Issue held : student.issues)
      out_.filledTo(putPageRow(out_.room(), layout, daysOut(held), dateText(Student::dayOf(held)), heldAt(arena_, held)));
    out_.append("\n" + countLine(query_, student.issues.size()));
  }

 private:
  std::uint32_t daysOut(Student::Issue issue) const {
    return static_cast<std::uint32_t>(today_ - Student::dayOf(issue));
  }

  // YYYY-MM-DD of the day (always 10 bytes: a date Add accepts), each
  // worked out once.
  std::string_view dateText(std::int32_t day) {
    const auto at = static_cast<std::size_t>(day);
    // Days kept to the year 2258, in at most 1.5 MB; later ones each time.
    if (at >= kDatesKept) {
      (void)putIssueDate(later_.data(), dateOfDay(day));
      return std::string_view(later_.data(), 10);
    }
    if (at >= dates_.size()) dates_.resize(at + 1);
    std::array<char, 11>& text = dates_[at];
    if (text[10] == 0) {
      (void)putIssueDate(text.data(), dateOfDay(day));
      text[10] = 1;
    }
    return std::string_view(text.data(), 10);
  }

  OutputBuffer& out_;
  const OverdueQuery& query_;
  std::int32_t today_;
  const IssueArena& arena_;
  std::uint64_t pages_ = 0;
  static constexpr std::size_t kDatesKept = std::size_t{1} << 17;
  // By day number, the last byte set once the text is there.
  std::vector<std::array<char, 11>> dates_;
  std::array<char, 11> later_;
};

}  // namespace

int reportNotices(const RegisterName& name, BookRegister& books, const OverdueQuery& query, ConsoleOutput& output) {
  // The first walk: each student with an overdue issue, how many, and the
  // issues themselves while they fit in kHeldBytes.
  FirstWalk first;
  IssueArena arena;
  {
    OverdueRule rule(query);
    RegisterOutcome outcome = books.forEachRecord([&](const RecordBlock& block) {
      for (RecordView record : block) {
        ++first.records;
        std::int32_t day = 0;
        const OverdueRule::Verdict verdict = rule.judge(record, day);
        if (verdict == OverdueRule::Verdict::Refused) first.leftOut.add(first.records);
        if (verdict != OverdueRule::Verdict::Overdue) continue;
        ++first.overdue;
        Student& student = first.students[first.index.findOrAdd(record.studentName(), first.students)];
        ++student.count;
        const std::string_view bookName = record.bookName();
        const std::string_view author = record.authorName();
        const std::size_t bytes = Student::heldSize(bookName, author);
        student.bytes += bytes;
        first.held += bytes;
        if (!first.holdsAll) continue;
        if (first.held > kHeldBytes) {
          // Too many to hold: the walks after this one gather them.
          first.holdsAll = false;
          for (Student& each : first.students) each.letGo();
          arena.clear();
          continue;
        }
        student.hold(arena, record.bookId(), bookName, author, day);
      }
      return true;
    });
    if (!outcome.ok()) return reportRegisterFailure(name, outcome);
  }

  std::vector<std::uint32_t> byName(first.students.size());
  for (std::uint32_t i = 0; i < byName.size(); ++i) byName[i] = i;
  std::sort(byName.begin(), byName.end(),
            [&](std::uint32_t a, std::uint32_t b) { return first.students[a].name < first.students[b].name; });
  std::vector<std::uint32_t> rank(first.students.size());
  for (std::uint32_t r = 0; r < byName.size(); ++r) rank[byName[r]] = r;

  OutputBuffer out(output);
  NoticeWriter writer(out, query, OverdueRule(query).today(), arena);
  writer.begin();
  // Each round: the next students in name order whose issues fit in
  // kHeldBytes (one at least), gathered by a walk of their own unless the
  // first walk held them all.
  for (std::size_t from = 0; from < byName.size();) {
    std::size_t to = from;
    std::uint64_t bytes = 0;
    if (first.holdsAll) {
      to = byName.size();
    } else {
      for (; to < byName.size() && (to == from || bytes + first.students[byName[to]].bytes <= kHeldBytes); ++to) {
        Student& student = first.students[byName[to]];
        bytes += student.bytes;
        // What the first walk counted, taken at once.
        student.issues.reserve(static_cast<std::size_t>(student.count));
      }
      OverdueRule rule(query);
      std::uint64_t met = 0;
      std::uint64_t overdue = 0;
      bool same = true;
      RegisterOutcome outcome = books.forEachRecord([&](const RecordBlock& block) {
        for (RecordView record : block) {
          // A register that grew meanwhile is read no further than before.
          if (met == first.records) return false;
          ++met;
          std::int32_t day = 0;
          if (rule.judge(record, day) != OverdueRule::Verdict::Overdue) continue;
          ++overdue;
          const std::optional<std::uint32_t> found = first.index.find(record.studentName(), first.students);
          same = found.has_value();
          if (!same) return false;
          Student& student = first.students[*found];
          if (rank[*found] < from || rank[*found] >= to) continue;
          same = student.issues.size() < student.count;
          if (!same) return false;
          student.hold(arena, record.bookId(), record.bookName(), record.authorName(), day);
        }
        return true;
      });
      if (!outcome.ok()) return reportRegisterFailure(name, outcome);
      if (!same || met != first.records || overdue != first.overdue)
        return reportRegisterFailure(name, changedMeanwhile());
    }
    for (std::size_t r = from; r < to; ++r) {
      Student& student = first.students[byName[r]];
      if (student.issues.size() != student.count) return reportRegisterFailure(name, changedMeanwhile());
      writer.write(student);
      student.letGo();
      if (out.failed()) return reportOutputFailure();
    }
    arena.clear();
    from = to;
  }
  if (!out.flush()) return reportOutputFailure();
  reportLeftOut(first.leftOut);
  return kRegisterOk;
}

}  // namespace desk
