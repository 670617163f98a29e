// lending-register: the lending desk's register as CSV, and a check of its
// data file. It only reads the register: it never writes or locks it.
// overdue lists the issues out more than a number of days.
#include <string_view>
#include <vector>

#include "console/terminal.h"
#include "process/process.h"
#include "register/check_register.h"
#include "register/command_line.h"
#include "register/export_register.h"
#include "register/local_date.h"
#include "register/overdue_report.h"
#include "register/register_output.h"
#include "store/data_file_register.h"
#include "store/record_rules.h"

namespace {

int printText(const std::string& text) {
  desk::OutputBuffer out(desk::systemOutput());
  out.append(text);
  return out.flush() ? desk::kRegisterOk : desk::reportOutputFailure();
}

int reportOverdue(desk::RegisterCommand& command) {
  // A clock set outside the years a date may have is not today either.
  if (!command.todayGiven &&
      (!desk::localDateToday(command.overdue.today) || !desk::isValidDate(command.overdue.today))) {
    desk::reportError("cannot tell today's date from the system; give it with --today YYYY-MM-DD");
    return desk::kRegisterFailed;
  }
  return desk::reportOverdue(command.path, command.overdue, desk::systemOutput());
}

}  // namespace

int main(int argc, char** argv) {
  // Before the data file is opened, so that it never stands as the standard
  // output or error.
  if (!desk::openClosedStandardStreams()) return desk::kRegisterFailed;
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  desk::RegisterCommand command;
  std::string refusal;
  if (!desk::parseRegisterCommandLine(arguments, command, refusal)) {
    desk::reportError(refusal);
    return desk::kRegisterFailed;
  }
  switch (command.kind) {
    case desk::RegisterCommand::Kind::Export: {
      desk::DataFileRegister books(command.path);
      return desk::exportRegister(command.path, books, desk::systemOutput());
    }
    case desk::RegisterCommand::Kind::Check: {
      desk::DataFileRegister books(command.path);
      return desk::checkRegister(command.path, books, desk::systemOutput());
    }
    case desk::RegisterCommand::Kind::Help:
      return printText(desk::registerHelpText());
    case desk::RegisterCommand::Kind::Version:
      return printText(desk::registerVersionText());
    case desk::RegisterCommand::Kind::Overdue:
      return reportOverdue(command);
  }
  return desk::kRegisterFailed;
}
