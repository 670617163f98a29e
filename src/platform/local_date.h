// The system's date, as the clock and time zone of this computer give it,
// behind the same kind of seam as the console and the files:
// local_date_posix.cpp (time and localtime_r) and local_date_windows.cpp
// (GetLocalTime).
//
//   LocalDate today;
//   if (!localDateToday(today)) ...report that the date cannot be told...
#pragma once

#include <cstdint>

namespace desk {

struct LocalDate {
  std::int32_t year = 0;
  std::int32_t month = 0;  // 1 to 12
  std::int32_t day = 0;    // 1 to 31
};

// Fills `out` with today's year, month and day in the local time zone; false
// when the system cannot tell them.
bool localDateToday(LocalDate& out);

// The local date and time of day to the second, as a backup's name holds it.
struct LocalTime {
  LocalDate date;
  std::int32_t hour = 0;    // 0 to 23
  std::int32_t minute = 0;  // 0 to 59
  std::int32_t second = 0;  // 0 to 60
};
bool localTimeNow(LocalTime& out);

}  // namespace desk
