/*
 * Reads the clock with time, has localtime_r break it down in the local zone, and writes the
 * caller's struct only once both succeeded.
 */
#include <time.h>

#include "platform/local_date.h"

namespace desk {

bool localDateToday(LocalDate& out) {
  const time_t now = ::time(nullptr);
  if (now == static_cast<time_t>(-1)) return false;
  struct tm local {};
  if (::localtime_r(&now, &local) == nullptr) return false;
  // tm_year counts from 1900 and tm_mon from 0: 124 and 0 become 2024 and 1.
  out = LocalDate{.year = local.tm_year + 1900, .month = local.tm_mon + 1, .day = local.tm_mday};
  return true;
}

bool localTimeNow(LocalTime& out) {
  const time_t now = ::time(nullptr);
  if (now == static_cast<time_t>(-1)) return false;
  struct tm local {};
  if (::localtime_r(&now, &local) == nullptr) return false;
  out.date = LocalDate{.year = local.tm_year + 1900, .month = local.tm_mon + 1, .day = local.tm_mday};
  out.hour = local.tm_hour;
  out.minute = local.tm_min;
  // May be 60 in a leap second.
  out.second = local.tm_sec;
  return true;
}

}  // namespace desk
