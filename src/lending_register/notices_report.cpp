#include "lending_register/notices_report.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/put_text.h"
#include "lending_register/csv_row.h"
#include "lending_register/name_cell.h"
#include "lending_register/overdue_rule.h"

namespace desk {
namespace {

// What the walks after the first hold at a time: some 550,000 issues.
constexpr std::size_t kHeldBytes = std::size_t{64} << 20;

// An overdue issue as its page shows it; the student is the page's.
struct HeldIssue {
  std::int32_t day;
  std::uint32_t bookId;
  IssueDate date;
  std::array<char, kNameSize> bookName;
  std::array<char, kNameSize> author;
};

struct Student {
  std::string name;  // the field's text, as stored
  std::uint64_t count = 0;
};

// Looked up by the record's own bytes, with no string made per record.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using StudentIndex = std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>>;

struct FirstWalk {
  std::vector<Student> students;  // as first met
  StudentIndex index;             // name to place in `students`
  ListedRecords leftOut;
  std::uint64_t records = 0;
  std::uint64_t overdue = 0;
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

std::string_view textOf(const std::array<char, kNameSize>& field) { return fieldText(std::span<const char>(field)); }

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

char* putPageRow(char* out, const PageLayout& layout, std::uint32_t daysOut, const HeldIssue& issue) {
  out = putRightAligned(out, daysOut, layout.days);
  out = putBlanks(out, PageLayout::kGap);
  out = putIssueDate(out, issue.date);
  out = putBlanks(out, PageLayout::kGap);
  out = putRightAligned(out, issue.bookId, layout.id);
  out = putBlanks(out, PageLayout::kGap);
  out = putNameCell(out, textOf(issue.bookName), layout.bookName, true);
  out = putBlanks(out, PageLayout::kGap);
  out = putNameCell(out, textOf(issue.author), layout.author, false);
  *out++ = '\n';
  return out;
}

// Writes the notices of the students held, in name order.
class NoticeWriter {
 public:
  NoticeWriter(OutputBuffer& out, const OverdueQuery& query, std::int32_t today)
      : out_(out), query_(query), today_(today) {}

  void begin() {
    if (query_.csv) out_.append("student,days_out,book_id,book_name,author,issue_date\r\n");
  }

  // One student's issues, oldest first.
  void write(const Student& student, std::span<const HeldIssue> issues) {
    if (query_.csv) {
      char cell[3 + 2 * kNameSize];
      const std::string_view name(cell, static_cast<std::size_t>(putCsvName(cell, student.name) - cell));
      for (const HeldIssue& issue : issues) {
        char* row = putText(out_.room(), name);
        *row++ = ',';
        row = putNumber(row, daysOut(issue));
        *row++ = ',';
        row = putNumber(row, issue.bookId);
        *row++ = ',';
        row = putCsvName(row, textOf(issue.bookName));
        *row++ = ',';
        row = putCsvName(row, textOf(issue.author));
        *row++ = ',';
        row = putIssueDate(row, issue.date);
        out_.filledTo(putText(row, "\r\n"));
      }
      return;
    }
    std::uint32_t largestId = 0;
    for (const HeldIssue& issue : issues) largestId = std::max(largestId, issue.bookId);
    const PageLayout layout(daysOut(issues.front()), largestId);
    char* line = out_.room();
    if (pages_++ > 0) *line++ = '\f';
    line = putText(line, PageLayout::kStudentLabel);
    line = putNameCell(line, student.name, PageLayout::kLineColumns - PageLayout::kStudentLabel.size(), false);
    line = putText(line, "\n\n");
    out_.filledTo(putHeading(line, layout));
    for (const HeldIssue& issue : issues) out_.filledTo(putPageRow(out_.room(), layout, daysOut(issue), issue));
    out_.append("\n" + countLine(query_, issues.size()));
  }

 private:
  std::uint32_t daysOut(const HeldIssue& issue) const { return static_cast<std::uint32_t>(today_ - issue.day); }

  OutputBuffer& out_;
  const OverdueQuery& query_;
  std::int32_t today_;
  std::uint64_t pages_ = 0;
};

}  // namespace

int reportNotices(const RegisterName& name, BookRegister& books, const OverdueQuery& query, ConsoleOutput& output) {
  // The first walk: each student with an overdue issue, and how many.
  FirstWalk first;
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
        auto found = first.index.find(record.studentName());
        if (found == first.index.end()) {
          found = first.index.emplace(std::string(record.studentName()), first.students.size()).first;
          first.students.push_back({found->first, 0});
        }
        ++first.students[found->second].count;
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
  std::uint64_t largest = 0;
  for (std::uint32_t r = 0; r < byName.size(); ++r) {
    rank[byName[r]] = r;
    largest = std::max(largest, first.students[byName[r]].count);
  }
  const std::size_t slots = static_cast<std::size_t>(
      std::max<std::uint64_t>(std::min<std::uint64_t>(first.overdue, kHeldBytes / sizeof(HeldIssue)), largest));
  std::vector<HeldIssue> held(slots);
  std::vector<std::size_t> start(first.students.size());
  std::vector<std::uint64_t> filled(first.students.size());

  OutputBuffer out(output);
  const std::int32_t today = OverdueRule(query).today();
  NoticeWriter writer(out, query, today);
  writer.begin();
  // Each round: the next students in name order whose issues fit the buffer.
  for (std::size_t from = 0; from < byName.size();) {
    std::size_t to = from;
    std::size_t used = 0;
    for (; to < byName.size() && (to == from || used + first.students[byName[to]].count <= slots); ++to) {
      start[byName[to]] = used;
      filled[byName[to]] = 0;
      used += static_cast<std::size_t>(first.students[byName[to]].count);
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
        const auto found = first.index.find(record.studentName());
        if (found == first.index.end()) {
          same = false;
          return false;
        }
        const std::uint32_t student = found->second;
        if (rank[student] < from || rank[student] >= to) continue;
        if (filled[student] == first.students[student].count) {
          same = false;
          return false;
        }
        HeldIssue& issue = held[start[student] + filled[student]++];
        issue.day = day;
        issue.bookId = record.bookId();
        issue.date = record.issueDate();
        std::memcpy(issue.bookName.data(), record.bytes().data() + recordLayout::kBookNameAt, kNameSize);
        std::memcpy(issue.author.data(), record.bytes().data() + recordLayout::kAuthorNameAt, kNameSize);
      }
      return true;
    });
    if (!outcome.ok()) return reportRegisterFailure(name, outcome);
    if (!same || met != first.records || overdue != first.overdue) return reportRegisterFailure(name, changedMeanwhile());
    for (std::size_t r = from; r < to; ++r) {
      const std::uint32_t student = byName[r];
      if (filled[student] != first.students[student].count) return reportRegisterFailure(name, changedMeanwhile());
      const std::span<HeldIssue> issues(held.data() + start[student], static_cast<std::size_t>(filled[student]));
      // Met in register order: a stable sort by day keeps it within a day.
      std::stable_sort(issues.begin(), issues.end(),
                       [](const HeldIssue& a, const HeldIssue& b) { return a.day < b.day; });
      writer.write(first.students[student], issues);
      if (out.failed()) return reportOutputFailure();
    }
    from = to;
  }
  if (!out.flush()) return reportOutputFailure();
  reportLeftOut(first.leftOut);
  return kRegisterOk;
}

}  // namespace desk
