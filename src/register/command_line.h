// The command line of lending-register:
//
//   lending-register export [--file PATH]
//   lending-register check  [--file PATH]
//   lending-register overdue [--days N] [--today YYYY-MM-DD] [--csv] [--file PATH]
//   lending-register --help | --version
//
// parseRegisterCommandLine() takes the arguments after the program's name
// and either fills a RegisterCommand or gives a one-line reason for refusing
// them, which the caller reports with exit status 2.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "register/overdue_report.h"
#include "store/library_file.h"

namespace desk {

struct RegisterCommand {
  enum class Kind { Export, Check, Help, Version, Overdue };
  Kind kind = Kind::Help;
  // The data file to read, relative to the current folder unless absolute.
  std::string path = LIBRARY_FILE;
  // overdue's options; today is the system's local date unless --today
  // gives one.
  OverdueQuery overdue;
  bool todayGiven = false;
};

bool parseRegisterCommandLine(std::span<const std::string_view> arguments, RegisterCommand& out,
                              std::string& refusal);

// What --help and --version print, each ending with a line break.
std::string registerHelpText();
std::string registerVersionText();

}  // namespace desk
