// lending-register: the lending desk's register as CSV, and a check of its
// data file. It only reads the data file: it never writes or locks it.
#include <string_view>
#include <vector>

#include "console/terminal.h"
#include "register/check_data_file.h"
#include "register/command_line.h"
#include "register/export_register.h"
#include "register/register_output.h"

namespace {

int printText(const std::string& text) {
  desk::OutputBuffer out(desk::systemOutput());
  out.append(text);
  return out.flush() ? desk::kRegisterOk : desk::reportOutputFailure();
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
    case desk::RegisterCommand::Kind::Export:
      return desk::exportRegister(command.path, desk::systemOutput());
    case desk::RegisterCommand::Kind::Check:
      return desk::checkDataFile(command.path, desk::systemOutput());
    case desk::RegisterCommand::Kind::Help:
      return printText(desk::registerHelpText());
    case desk::RegisterCommand::Kind::Version:
      return printText(desk::registerVersionText());
  }
  return desk::kRegisterFailed;
}
