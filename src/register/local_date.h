// The system's date, as the clock and time zone of this computer give it,
// behind the same kind of seam as the console and the files:
// local_date_posix.cpp (time and localtime_r) and local_date_windows.cpp
// (GetLocalTime).
//
//   IssueDate today;
//   if (!localDateToday(today)) ...report that the date cannot be told...
#pragma once

#include "store/library_file.h"

namespace desk {

// Fills `out` with today's year, month and day in the local time zone; false
// when the system cannot tell them.
bool localDateToday(IssueDate& out);

}  // namespace desk
