/*
 * Turns the arguments into a RegisterCommand or a one-line reason for refusing them. The first
 * argument picks the command, and with it one of three option parsers, which walk the rest from
 * index 1. Each parser fills a command of its own and copies it to the caller's only once every
 * test has passed, so a refused command line leaves the caller's command as it was. Nothing is
 * opened here: paths and connection strings are only stored, for main.cpp to act on. The help and
 * version texts at the end are built apart from the parsing.
 */
#include "lending_register/command_line.h"

#include <cstdint>

#include "register/record_rules.h"

namespace desk {
namespace {

// Starts with a semicolon because it is joined to the end of a reason, which keeps the whole
// refusal on one line.
constexpr std::string_view kTryHelp = "; try \"lending-register --help\"";

// Gives, for instance: unknown command "list"; try "lending-register --help". Both views are
// copied before it returns, so a caller may pass a string built on the spot.
std::string refusedWith(std::string_view what, std::string_view argument) {
  std::string text(what);
  text.append(" \"").append(argument).append("\"").append(kTryHelp);
  return text;
}

// "YYYY-MM-DD" exactly, and a date that Add accepts.
bool parseDate(std::string_view text, IssueDate& out) {
  // The length is tested first, which makes the fixed positions below valid to read. 2024-1-05 has
  // nine characters and is refused here.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  // Takes digits only, so a sign or a space is refused, and at most four of them, so the value
  // cannot overflow. It writes to `value` even when it then fails, which is why the parts go into
  // a local date first.
  auto number = [&](std::size_t at, std::size_t length, std::int32_t& value) {
    value = 0;
    for (char c : text.substr(at, length)) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    return true;
  };
  IssueDate date;
  if (!number(0, 4, date.year) || !number(5, 2, date.month) || !number(8, 2, date.day)) return false;
  // Digits in the right places are not yet a date: 2024-13-01 gets this far. `out` is set only
  // after this test, so a refused text leaves it unchanged.
  if (!isValidDate(date)) return false;
  out = date;
  return true;
}

// The largest number that six digits can write. It goes with the length limit in parseDays, so the
// two must change together; --keep has the same upper limit.
constexpr std::uint32_t kMostDays = 999999;

// Digits only, from 0 to kMostDays.
bool parseDays(std::string_view text, std::uint32_t& out) {
  // The limit on length does the work of a range test: six digits cannot exceed kMostDays or
  // overflow. It counts leading zeros too, so 000014 gives 14 but 0000014 is refused.
  if (text.empty() || text.size() > 6) return false;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  out = value;
  return true;
}

// What names a register: --database CONNSTR takes a string that is not empty.
bool takeDatabase(std::string_view value, RegisterCommand& command, std::string& refusal) {
  if (value.empty()) {
    refusal = "--database needs an ODBC connection string, not an empty one" + std::string(kTryHelp);
    return false;
  }
  // Once set, the optional also serves as the mark that --database was given: the parsers look at
  // it to refuse a second one, and namesOneRegister to refuse it beside --file.
  command.database = std::string(value);
  return true;
}

// A command that reads one register takes --file or --database, not both.
bool namesOneRegister(const RegisterCommand& command, std::string& refusal) {
  // Asks fileGiven and not the path, since the path holds the default file name even when no
  // --file was given.
  if (!command.fileGiven || !command.database) return true;
  refusal = "--file and --database name two registers; give one of them" + std::string(kTryHelp);
  return false;
}

// Every option that takes a value needs a row here; without one, valueNeeded would return an empty
// reason.
constexpr std::string_view kValueNeeded[][2] = {
    {"--days", "--days needs a number of days"},
    {"--today", "--today needs a date as YYYY-MM-DD"},
    {"--file", "--file needs the path of a data file"},
    {"--database", "--database needs an ODBC connection string"},
    {"--to", "--to needs the folder to put the backup in"},
    {"--keep", "--keep needs a number of backups"},
};

std::string valueNeeded(std::string_view option) {
  for (const auto& [name, text] : kValueNeeded)
    if (name == option) return std::string(text) + std::string(kTryHelp);
  // Not reached by the parsers as they stand: they ask only about options already found to take a
  // value, and each of those has a row.
  return {};
}

// overdue or notices [--days N] [--today YYYY-MM-DD] [--csv] [--file PATH |
// --database CONNSTR], the options in any order, each at most once.
bool parseOverdue(std::span<const std::string_view> arguments, RegisterCommand::Kind kind, RegisterCommand& out,
                  std::string& refusal) {
  RegisterCommand command;
  command.kind = kind;
  // The days have a default, so the value cannot tell whether --days was given; a flag of its own
  // does.
  bool daysGiven = false;
  bool csvGiven = false;
  bool fileGiven = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view option = arguments[i];
    const bool takesValue = option == "--days" || option == "--today" || option == "--file" || option == "--database";
    const bool repeated = (option == "--days" && daysGiven) || (option == "--today" && command.todayGiven) ||
                          (option == "--csv" && csvGiven) || (option == "--file" && fileGiven) ||
                          (option == "--database" && command.database);
    // An unknown option and a repeated one get the same answer: a second --csv is refused as an
    // unexpected argument.
    if ((!takesValue && option != "--csv") || repeated) {
      refusal = refusedWith("unexpected argument", option);
      return false;
    }
    // Handled before a value is looked for, so that --csv may stand last.
    if (option == "--csv") {
      command.overdue.csv = csvGiven = true;
      continue;
    }
    // A value is missing only when the option is the last argument. Otherwise the next argument is
    // taken as the value whatever it looks like: --file --csv names a file called --csv.
    if (i + 1 == arguments.size()) {
      refusal = valueNeeded(option);
      return false;
    }
    const std::string_view value = arguments[++i];
    if (option == "--days") {
      if (!parseDays(value, command.overdue.days)) {
        refusal = refusedWith("--days takes a whole number from 0 to " + std::to_string(kMostDays) + ", not", value);
        return false;
      }
      daysGiven = true;
    } else if (option == "--today") {
      if (!parseDate(value, command.overdue.today)) {
        refusal = refusedWith("--today takes a date as YYYY-MM-DD from 1900-01-01 to 9999-12-31, not", value);
        return false;
      }
      // Also tells runOverdue in main.cpp not to ask the system for the date.
      command.todayGiven = true;
    } else if (option == "--database") {
      if (!takeDatabase(value, command, refusal)) return false;
    } else {
      // Only --file is left here, as the test above let through no other option with a value.
      command.path = std::string(value);
      command.fileGiven = fileGiven = true;
    }
  }
  // Waits until all options are read, so that the order of --file and --database does not matter.
  if (!namesOneRegister(command, refusal)) return false;
  out = command;
  return true;
}

// backup --to DIR [--keep N] [--file PATH | --database CONNSTR], the
// options in any order, each at most once; --to is needed.
bool parseBackup(std::span<const std::string_view> arguments, RegisterCommand& out, std::string& refusal) {
  RegisterCommand command;
  command.kind = RegisterCommand::Kind::Backup;
  bool toGiven = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view option = arguments[i];
    const bool known = option == "--to" || option == "--keep" || option == "--file" || option == "--database";
    // A stored keep counts as given, which holds because 0 is refused below and so never stored.
    const bool repeated = (option == "--to" && toGiven) || (option == "--keep" && command.backup.keep) ||
                          (option == "--file" && command.fileGiven) || (option == "--database" && command.database);
    if (!known || repeated) {
      refusal = refusedWith("unexpected argument", option);
      return false;
    }
    if (i + 1 == arguments.size()) {
      refusal = valueNeeded(option);
      return false;
    }
    const std::string_view value = arguments[++i];
    if (option == "--to") {
      if (value.empty()) {
        refusal = "--to needs the folder to put the backup in, not an empty name" + std::string(kTryHelp);
        return false;
      }
      command.backup.folder = std::string(value);
      toGiven = true;
    } else if (option == "--keep") {
      std::uint32_t keep = 0;
      // parseDays accepts 0, so it is refused here: keeping the newest 0 would leave not even the
      // backup just made.
      if (!parseDays(value, keep) || keep == 0) {
        refusal = refusedWith("--keep takes a whole number from 1 to " + std::to_string(kMostDays) + ", not", value);
        return false;
      }
      command.backup.keep = keep;
    } else if (option == "--database") {
      if (!takeDatabase(value, command, refusal)) return false;
    } else {
      command.path = std::string(value);
      command.fileGiven = true;
    }
  }
  // Comes after the loop, so a faulty option is reported before a missing --to: backup --keep 0 is
  // refused for its 0.
  if (!toGiven) {
    refusal = "backup needs --to DIR, the folder to put the backup in" + std::string(kTryHelp);
    return false;
  }
  if (!namesOneRegister(command, refusal)) return false;
  out = command;
  return true;
}

// The options of export, check and import: --file PATH and --database
// CONNSTR, each at most once, and import's --append. export and check read
// one register, so they take one of the two at most; import reads the data
// file and writes the database.
bool parseRegisterOptions(std::span<const std::string_view> arguments, RegisterCommand command,
                          RegisterCommand& out, std::string& refusal) {
  // The caller has already set the kind; it decides whether --append is known and whether both
  // registers may be named.
  const bool importing = command.kind == RegisterCommand::Kind::Import;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view option = arguments[i];
    // A second --append, or one given to export or check, fails this test and is refused below as
    // an unexpected argument.
    if (importing && option == "--append" && !command.append) {
      command.append = true;
      continue;
    }
    const bool repeated = (option == "--file" && command.fileGiven) || (option == "--database" && command.database);
    if ((option != "--file" && option != "--database") || repeated) {
      refusal = refusedWith("unexpected argument", option);
      return false;
    }
    if (i + 1 == arguments.size()) {
      refusal = valueNeeded(option);
      return false;
    }
    const std::string_view value = arguments[++i];
    if (option == "--file") {
      command.path = std::string(value);
      command.fileGiven = true;
    } else if (!takeDatabase(value, command, refusal)) {
      return false;
    }
  }
  // import is let off because its two names are the source and the target, not two choices for one
  // register.
  if (!importing && !namesOneRegister(command, refusal)) return false;
  out = command;
  return true;
}

}  // namespace

bool parseRegisterCommandLine(std::span<const std::string_view> arguments, RegisterCommand& out,
                              std::string& refusal) {
  if (arguments.empty()) {
    refusal = "no command given" + std::string(kTryHelp);
    return false;
  }
  const std::string_view first = arguments[0];
  RegisterCommand command;
  if (first == "--help" || first == "--version") {
    command.kind = first == "--help" ? RegisterCommand::Kind::Help : RegisterCommand::Kind::Version;
    // These two stand alone: --help export is refused, naming export. After a command they are not
    // known either, so export --help is refused by the option parser.
    if (arguments.size() > 1) {
      refusal = refusedWith("unexpected argument", arguments[1]);
      return false;
    }
    out = command;
    return true;
  }
  if (first == "export") {
    command.kind = RegisterCommand::Kind::Export;
  } else if (first == "check") {
    command.kind = RegisterCommand::Kind::Check;
  } else if (first == "import") {
    command.kind = RegisterCommand::Kind::Import;
  } else if (first == "overdue") {
    // overdue and notices take the same options, so one parser serves both and only the kind
    // differs.
    return parseOverdue(arguments, RegisterCommand::Kind::Overdue, out, refusal);
  } else if (first == "notices") {
    return parseOverdue(arguments, RegisterCommand::Kind::Notices, out, refusal);
  } else if (first == "backup") {
    return parseBackup(arguments, out, refusal);
  } else {
    refusal = refusedWith("unknown command", first);
    return false;
  }

  // Only export, check and import come this far, with nothing but their kind set.
  return parseRegisterOptions(arguments, command, out, refusal);
}

// The default file name is taken from LIBRARY_FILE, as RegisterCommand's path is, so the two
// agree. The default of 14 days is plain text here and does not follow a change to OverdueQuery; a
// new option or exit status must likewise be added by hand.
std::string registerHelpText() {
  return std::string(
             "Usage: lending-register export [--file PATH | --database CONNSTR]\n"
             "       lending-register check [--file PATH | --database CONNSTR]\n"
             "       lending-register overdue [--days N] [--today YYYY-MM-DD] [--csv]\n"
             "                                [--file PATH | --database CONNSTR]\n"
             "       lending-register notices [--days N] [--today YYYY-MM-DD] [--csv]\n"
             "                                [--file PATH | --database CONNSTR]\n"
             "       lending-register backup --to DIR [--keep N]\n"
             "                               [--file PATH | --database CONNSTR]\n"
             "       lending-register import [--file PATH] [--database CONNSTR] [--append]\n"
             "       lending-register --help | --version\n"
             "\n"
             "Reads the lending desk's register and never changes it, but for import,\n"
             "which copies a data file into a database; backup waits for the desks'\n"
             "changes while it reads.\n"
             "\n"
             "Commands:\n"
             "  export       write the register as CSV on the standard output: a header\n"
             "               row, then one row per record in register order\n"
             "  check        tell whether the register is whole, and list any damage\n"
             "  overdue      list the issues out more than N days, oldest first, with\n"
             "               the student who has each book\n"
             "  notices      the same issues as a page per student, to print and hand\n"
             "               out, or with --csv one row per issue for a mail merge\n"
             "  backup       write the register, as it is at one moment, as a data file\n"
             "               named for the local time in DIR, and print its path\n"
             "  import       copy the data file's login and records, in order, into the\n"
             "               database, all or nothing; refused when the database's\n"
             "               register holds records already, unless --append\n"
             "\n"
             "Options:\n"
             "  --file PATH  read PATH instead of ") +
         LIBRARY_FILE +
         "\n"
         "               in the current folder\n"
         "  --database CONNSTR\n"
         "               the register in the database of this ODBC connection string\n"
         "  --append     import: add to the records the register holds, and keep its\n"
         "               login\n"
         "  --days N     overdue, notices: more than N days out (default 14)\n"
         "  --today YYYY-MM-DD\n"
         "               overdue, notices: count the days to this date instead of\n"
         "               today's\n"
         "  --csv        overdue: write CSV as export does, with days_out first;\n"
         "               notices: CSV with the student first\n"
         "  --to DIR     backup: the folder to write the backup in\n"
         "  --keep N     backup: then remove the oldest backups in DIR beyond the\n"
         "               newest N\n"
         "  --help       show this help\n"
         "  --version    show the version\n"
         "\n"
         "Without --file or --database, the register is the one that lending-desk.ini\n"
         "in the current folder names with a line \"database = CONNSTR\", and the data\n"
         "file when there is no such file; import needs a database either way.\n"
         "\n"
         "Exit status: 0 on success (for check and backup: the register is whole), 1\n"
         "when check finds damage or backup copied a damaged register, 2 when the\n"
         "register cannot be opened or read, import is refused or fails, a backup\n"
         "or the output cannot be written, lending-desk.ini is refused, or the\n"
         "command line is wrong.\n";
}

std::string registerVersionText() { return std::string("lending-register ") + LENDING_DESK_VERSION + "\n"; }

}  // namespace desk
