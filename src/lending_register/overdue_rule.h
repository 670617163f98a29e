// Which issues are overdue, as overdue and notices judge them: an issue is
// overdue when its date of issue lies more than `days` days before
// `today`; one of a later date than today is not, and one whose date Add
// would refuse is left out and counted.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "lending_register/overdue_report.h"
#include "register/listed_records.h"
#include "register/record_rules.h"

namespace desk {

// Days since 1900-01-01 of a date that Add accepts: from 0 to 2958463 for
// 9999-12-31, which takes 22 bits.
inline constexpr std::int32_t dayNumber(const IssueDate& date) {
  using namespace std::chrono;
  const year_month_day issued{year{date.year}, month{static_cast<unsigned>(date.month)},
                              day{static_cast<unsigned>(date.day)}};
  return static_cast<std::int32_t>((sys_days{issued} - sys_days{1900y / January / 1}).count());
}
static_assert(dayNumber({.year = 1900, .month = 1, .day = 1}) == 0);

// Which records are overdue, and their day: the same answer on each walk.
class OverdueRule {
 public:
  explicit OverdueRule(const OverdueQuery& query) : today_(dayNumber(query.today)), days_(query.days) {}

  enum class Verdict { Refused, NotOverdue, Overdue };

  // `day` is set for an overdue record.
  Verdict judge(RecordView record, std::int32_t& day) {
    const IssueDate date = record.issueDate();
    // Records of one day mostly stand together: the day is worked out once.
    if (date.day != lastDate_.day || date.month != lastDate_.month || date.year != lastDate_.year) {
      if (!isValidDate(date)) return Verdict::Refused;
      lastDate_ = date;
      issued_ = dayNumber(date);
    }
    if (static_cast<std::int64_t>(today_) - issued_ <= static_cast<std::int64_t>(days_)) return Verdict::NotOverdue;
    day = issued_;
    return Verdict::Overdue;
  }

  std::int32_t today() const { return today_; }

 private:
  std::int32_t today_;
  std::uint32_t days_;
  // The last valid date met, and its day number; to begin with, day 0.
  IssueDate lastDate_{.year = 1900, .month = 1, .day = 1};
  std::int32_t issued_ = 0;
};

// "Overdue on 2026-12-25 (out more than 14 days): 3", and a line break.
std::string countLine(const OverdueQuery& query, std::uint64_t count);

// The records left out, on the standard error, when there are any:
// "records left out, with a date that Add would refuse: 2 (records 3, 7)".
void reportLeftOut(const ListedRecords& leftOut);

}  // namespace desk
