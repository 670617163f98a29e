#include <windows.h>

#include "register/local_date.h"

namespace desk {

// GetLocalTime cannot fail: it reads the system clock and the time zone
// that the system keeps.
bool localDateToday(IssueDate& out) {
  SYSTEMTIME local;
  ::GetLocalTime(&local);
  out = IssueDate{.year = local.wYear, .month = local.wMonth, .day = local.wDay};
  return true;
}

}  // namespace desk
