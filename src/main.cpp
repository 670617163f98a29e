// lending-desk: the issue desk's register of books lent to students.
//
// The register is the data file in the working folder, unless the folder's
// lending-desk.ini names a database server; nothing else is read.
#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "screens/frame.h"
#include "platform/terminal.h"
#include "database/database_register.h"
#include "screens/first_run_setup.h"
#include "screens/login.h"
#include "platform/process.h"
#include "data_file/data_file_register.h"
#include "database/desk_settings.h"
#include "register/reported_failures.h"

namespace {

// The desk did not start: it was given arguments, or lending-desk.ini was
// refused.
constexpr int kNotStarted = 2;

// Where the register is, and what to do, are the folder's alone: a feature
// that needs a command line belongs in lending-register.
constexpr std::string_view kTakesNoArguments =
    "lending-desk: takes no arguments; start it in the register's folder (see the manual page lending-desk(1))\n";

// The data file, or the database that lending-desk.ini names; null (after
// saying why on the standard error) when that file is refused.
std::unique_ptr<desk::BookRegister> openDeskRegister(desk::Console& console) {
  desk::DeskSettings settings;
  std::string refusal;
  if (!desk::readDeskSettings(desk::kDeskSettingsFile, settings, refusal)) {
    const std::string line = "lending-desk: " + refusal + "\n";
    (void)desk::systemErrorOutput().writeAll(line.data(), line.size());
    return nullptr;
  }
  if (!settings.database) return std::make_unique<desk::DataFileRegister>();
  // Whichever screen waits for the server says so.
  auto database = std::make_unique<desk::DatabaseRegister>(*settings.database, desk::serverWaitNotice(console),
                                                           desk::waitNotice(console));
  return std::make_unique<desk::ReportedFailures>(std::move(database), desk::systemErrorOutput(), "lending-desk");
}

}  // namespace

int main(int argc, char**) {
  // Before anything is typed: no core file may ever hold a password. Should
  // that not be possible, no password is asked for.
  if (!desk::setUpProcess()) return 1;
  // Any argument at all, --help among them: nothing in the folder is looked
  // at, so a mistyped command never starts a set-up where it was typed.
  if (argc > 1) {
    (void)desk::systemErrorOutput().writeAll(kTakesNoArguments.data(), kTakesNoArguments.size());
    return kNotStarted;
  }
  desk::Console& console = desk::console();
  const std::unique_ptr<desk::BookRegister> books = openDeskRegister(console);
  if (!books) return kNotStarted;
  desk::setUpOnFirstRun(console, *books);
  const bool loginUsable = books->putRightWhatKilledRunsLeft();
  desk::welcomeMessage(console);
  if (!loginUsable) desk::refuseLogin(console);
  desk::login(console, *books);
  // Only four failed logins come back here; every other way out ends the
  // process where it happens.
  desk::endRun(0);
}
