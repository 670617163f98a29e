// lending-desk: the issue desk's register of books lent to students.
#include "console/console.h"
#include "console/frame.h"
#include "menu/first_run_setup.h"
#include "menu/login.h"
#include "process/process.h"
#include "store/data_file_register.h"

int main() {
  // Before anything is typed: no core file may ever hold a password. Should
  // that not be possible, no password is asked for.
  if (!desk::setUpProcess()) return 1;
  desk::Console& console = desk::console();
  desk::DataFileRegister books;
  desk::setUpOnFirstRun(console, books);
  const bool loginUsable = books.putRightWhatKilledRunsLeft();
  desk::welcomeMessage(console);
  if (!loginUsable) desk::refuseLogin(console);
  desk::login(console, books);
  // Only four failed logins come back here; every other way out ends the
  // process where it happens.
  desk::endRun(0);
}
