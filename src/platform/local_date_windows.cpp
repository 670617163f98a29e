#include <windows.h>

#include "platform/local_date.h"

namespace desk {

// GetLocalTime cannot fail: it reads the system clock and the time zone
// that the system keeps.
bool localDateToday(LocalDate& out) {
  SYSTEMTIME local;
  ::GetLocalTime(&local);
  out = LocalDate{.year = local.wYear, .month = local.wMonth, .day = local.wDay};
  return true;
}

bool localTimeNow(LocalTime& out) {
  SYSTEMTIME local;
  ::GetLocalTime(&local);
  out.date = LocalDate{.year = local.wYear, .month = local.wMonth, .day = local.wDay};
  out.hour = local.wHour;
  out.minute = local.wMinute;
  out.second = local.wSecond;
  return true;
}

}  // namespace desk
