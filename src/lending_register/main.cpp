// lending-register: the lending desk's register as CSV, and a check of it,
// on the data file or in a database. It only reads the register: it never
// writes or locks it, but for import, which copies a data file into a
// database, and backup, which reads it under the desks' lock. overdue
// lists the issues out more than a number of days, notices the same as a
// page per student.
#include <memory>
#include <string_view>
#include <vector>

#include "platform/terminal.h"
#include "database/database_register.h"
#include "database/import_register.h"
#include "database/odbc.h"
#include "platform/process.h"
#include "lending_register/check_register.h"
#include "lending_register/command_line.h"
#include "lending_register/export_register.h"
#include "platform/local_date.h"
#include "lending_register/overdue_report.h"
#include "lending_register/notices_report.h"
#include "lending_register/backup_register.h"
#include "lending_register/register_output.h"
#include "data_file/data_file_register.h"
#include "database/desk_settings.h"
#include "register/record_rules.h"

namespace {

int printText(const std::string& text) {
  desk::OutputBuffer out(desk::systemOutput());
  out.append(text);
  return out.flush() ? desk::kRegisterOk : desk::reportOutputFailure();
}

// The database that lending-desk.ini names, when the command line names no
// register: false (after saying why) when the file is refused.
bool readDeskDatabase(std::optional<std::string>& database) {
  desk::DeskSettings settings;
  std::string refusal;
  if (!desk::readDeskSettings(desk::kDeskSettingsFile, settings, refusal)) {
    desk::reportError(refusal);
    return false;
  }
  database = settings.database;
  return true;
}

// The register that export, check, overdue, notices or backup reads: the one the command
// line names,
// else the one lending-desk.ini names, else the data file.
struct ChosenRegister {
  std::unique_ptr<desk::BookRegister> books;
  desk::RegisterName name;
};

bool chooseRegister(const desk::RegisterCommand& command, ChosenRegister& chosen) {
  std::optional<std::string> database = command.database;
  if (!command.fileGiven && !database && !readDeskDatabase(database)) return false;
  if (database) {
    chosen.books = std::make_unique<desk::DatabaseRegister>(*database);
    chosen.name = desk::RegisterName::databaseWith(desk::odbc::maskPasswords(*database));
  } else {
    chosen.books = std::make_unique<desk::DataFileRegister>(command.path);
    chosen.name = desk::RegisterName::dataFile(command.path);
  }
  return true;
}

// overdue and notices: the register, and today unless --today gave it.
int runOverdue(desk::RegisterCommand& command) {
  ChosenRegister chosen;
  if (!chooseRegister(command, chosen)) return desk::kRegisterFailed;
  // A clock set outside the years a date may have is not today either.
  if (!command.todayGiven) {
    desk::LocalDate today;
    const bool told = desk::localDateToday(today);
    command.overdue.today = {.year = today.year, .month = today.month, .day = today.day};
    if (!told || !desk::isValidDate(command.overdue.today)) {
      desk::reportError("cannot tell today's date from the system; give it with --today YYYY-MM-DD");
      return desk::kRegisterFailed;
    }
  }
  if (command.kind == desk::RegisterCommand::Kind::Notices)
    return desk::reportNotices(chosen.name, *chosen.books, command.overdue, desk::systemOutput());
  return desk::reportOverdue(chosen.name, *chosen.books, command.overdue, desk::systemOutput());
}

int runImport(const desk::RegisterCommand& command) {
  std::optional<std::string> database = command.database;
  if (!database && !readDeskDatabase(database)) return desk::kRegisterFailed;
  if (!database) {
    desk::reportError(std::string("import needs --database CONNSTR, or lending-desk.ini naming a database") +
                      "; try \"lending-register --help\"");
    return desk::kRegisterFailed;
  }
  desk::DataFileRegister file(command.path);
  desk::ImportSummary summary;
  const desk::ImportOutcome outcome = desk::importRegister(
      file, *database, command.append ? desk::ImportMode::Append : desk::ImportMode::IntoEmpty, summary);
  switch (outcome.kind) {
    case desk::ImportOutcome::Kind::Done:
      break;
    case desk::ImportOutcome::Kind::SourceFailed:
      return desk::reportRegisterFailure(command.path, outcome.source);
    case desk::ImportOutcome::Kind::RegisterNotEmpty:
      desk::reportError("nothing imported: " + outcome.reason + "; give --append to add to them");
      return desk::kRegisterFailed;
    case desk::ImportOutcome::Kind::DatabaseFailed:
      desk::reportError("nothing imported: " + outcome.reason);
      return desk::kRegisterFailed;
  }
  std::string report = "Imported " + std::to_string(summary.records) + (summary.records == 1 ? " record" : " records");
  if (summary.notAsAddMakesThem > 0) {
    report += " (" + std::to_string(summary.notAsAddMakesThem) +
              " not as the desk writes them, imported as the screens show them: " +
              desk::recordsListed(summary.firstNotAsAddMakesThem, summary.notAsAddMakesThem) + ")";
  }
  report += summary.loginKept ? "; the register's login kept\n" : "; the login is the data file's\n";
  if (summary.bytesAfterLastRecord > 0) {
    report += "Left out: " + std::to_string(summary.bytesAfterLastRecord) + " bytes after the last whole record\n";
  }
  return printText(report);
}

// The command line's arguments after the program's name, as UTF-8.
int runRegister(const std::vector<std::string_view>& arguments) {
  desk::RegisterCommand command;
  std::string refusal;
  if (!desk::parseRegisterCommandLine(arguments, command, refusal)) {
    desk::reportError(refusal);
    return desk::kRegisterFailed;
  }
  switch (command.kind) {
    case desk::RegisterCommand::Kind::Export:
    case desk::RegisterCommand::Kind::Check: {
      ChosenRegister chosen;
      if (!chooseRegister(command, chosen)) return desk::kRegisterFailed;
      return command.kind == desk::RegisterCommand::Kind::Export
                 ? desk::exportRegister(chosen.name, *chosen.books, desk::systemOutput())
                 : desk::checkRegister(chosen.name, *chosen.books, desk::systemOutput());
    }
    case desk::RegisterCommand::Kind::Overdue:
    case desk::RegisterCommand::Kind::Notices:
      return runOverdue(command);
    case desk::RegisterCommand::Kind::Backup: {
      ChosenRegister chosen;
      if (!chooseRegister(command, chosen)) return desk::kRegisterFailed;
      return desk::backupRegister(chosen.name, *chosen.books, command.backup, desk::systemOutput());
    }
    case desk::RegisterCommand::Kind::Import:
      return runImport(command);
    case desk::RegisterCommand::Kind::Help:
      return printText(desk::registerHelpText());
    case desk::RegisterCommand::Kind::Version:
      return printText(desk::registerVersionText());
  }
  return desk::kRegisterFailed;
}

}  // namespace

// Before the data file is opened, the standard streams are made sure of, so
// that the file never stands as the standard output or error.
#ifdef _WIN32
// Windows hands a wide program its arguments as UTF-16; main would get them
// in the ANSI code page.
int wmain(int argc, wchar_t** argv) {
  if (!desk::openClosedStandardStreams()) return desk::kRegisterFailed;
  std::vector<std::string> arguments;
  if (!desk::argumentsAsUtf8(argc, argv, arguments)) {
    desk::reportError("an argument is not valid Unicode; try \"lending-register --help\"");
    return desk::kRegisterFailed;
  }
  return runRegister(std::vector<std::string_view>(arguments.begin(), arguments.end()));
}
#else
int main(int argc, char** argv) {
  if (!desk::openClosedStandardStreams()) return desk::kRegisterFailed;
  return runRegister(std::vector<std::string_view>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
#endif
