// The command line of lending-register:
//
//   lending-register export [--file PATH | --database CONNSTR]
//   lending-register check  [--file PATH | --database CONNSTR]
//   lending-register overdue [--days N] [--today YYYY-MM-DD] [--csv] [--file PATH | --database CONNSTR]
//   lending-register notices [--days N] [--today YYYY-MM-DD] [--csv] [--file PATH | --database CONNSTR]
//   lending-register backup --to DIR [--keep N] [--file PATH | --database CONNSTR]
//   lending-register import [--file PATH] [--database CONNSTR] [--append]
//   lending-register --help | --version
//
// parseRegisterCommandLine() takes the arguments after the program's name
// and either fills a RegisterCommand or gives a one-line reason for refusing
// them, which the caller reports with exit status 2. Where a command is
// given no register, the caller reads lending-desk.ini (chooseRegister() in
// main.cpp): a `database` there is the register, and no file is the data
// file as before.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lending_register/backup_register.h"
#include "lending_register/overdue_report.h"
#include "data_file/library_file.h"

namespace desk {

struct RegisterCommand {
  enum class Kind { Export, Check, Help, Version, Overdue, Import, Notices, Backup };
  Kind kind = Kind::Help;
  // The data file to read, relative to the current folder unless absolute;
  // fileGiven when --file named it.
  std::string path = LIBRARY_FILE;
  bool fileGiven = false;
  // --database: the ODBC connection string of the register.
  std::optional<std::string> database;
  // import's --append: add to a register that holds records.
  bool append = false;
  // overdue's and notices' options; today is the system's local date
  // unless --today gives one.
  OverdueQuery overdue;
  bool todayGiven = false;
  // backup's options.
  BackupQuery backup;
};

bool parseRegisterCommandLine(std::span<const std::string_view> arguments, RegisterCommand& out,
                              std::string& refusal);

// What --help and --version print, each ending with a line break.
std::string registerHelpText();
std::string registerVersionText();

}  // namespace desk
