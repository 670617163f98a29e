/*
 * Turns lending-register's arguments into a filled RegisterCommand or a refusal text, and builds
 * the help and version texts. The first argument picks the branch: --help and --version must stand
 * alone, export and check share one loop that knows only --file, and overdue goes to its own
 * parser, which hands option values to the day and date parsers. Each parser fills a local value
 * and copies it to the caller's only on success, so a refused line leaves `out` as it was. Nothing
 * is opened or read here: a path is taken as typed.
 */
#include "register/command_line.h"

#include <cstdint>

#include "store/record_rules.h"

namespace desk {
namespace {

constexpr std::string_view kTryHelp = "; try \"lending-register --help\"";

// Quotes the offending argument as typed: "unknown command" with foo gives: unknown command "foo";
// try "lending-register --help".
std::string refusedWith(std::string_view what, std::string_view argument) {
  std::string text(what);
  text.append(" \"").append(argument).append("\"").append(kTryHelp);
  return text;
}

// "YYYY-MM-DD" exactly, and a date that Add accepts.
bool parseDate(std::string_view text, IssueDate& out) {
  // The fixed length and dashes come first, so the positions read below always exist; 2024-3-7 is
  // refused here for its length.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  // Reads one field of digits; a sign or a space fails, and with at most four digits the value
  // cannot overflow. For 2024-03-07 the three calls give 2024, 3 and 7.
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
  if (!isValidDate(date)) return false;
  out = date;
  return true;
}

// Tied to the six-digit limit in parseDays, which is the only thing that enforces it; the refusal
// text prints this constant, so change both together.
constexpr std::uint32_t kMostDays = 999999;

// Digits only, from 0 to kMostDays.
bool parseDays(std::string_view text, std::uint32_t& out) {
  // Six digits reach at most 999999, so no range check or overflow check is needed after the loop.
  // Leading zeros count as digits: 000014 gives 14, but 0000014 is refused.
  if (text.empty() || text.size() > 6) return false;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  out = value;
  return true;
}

// overdue [--days N] [--today YYYY-MM-DD] [--csv] [--file PATH], the
// options in any order, each at most once.
bool parseOverdue(std::span<const std::string_view> arguments, RegisterCommand& out, std::string& refusal) {
  RegisterCommand command;
  command.kind = RegisterCommand::Kind::Overdue;
  bool daysGiven = false;
  bool csvGiven = false;
  bool fileGiven = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view option = arguments[i];
    const bool takesValue = option == "--days" || option == "--today" || option == "--file";
    // Checked before a missing value is, so a second --days at the end of the line is refused as
    // unexpected, not as lacking its number.
    const bool repeated = (option == "--days" && daysGiven) || (option == "--today" && command.todayGiven) ||
                          (option == "--csv" && csvGiven) || (option == "--file" && fileGiven);
    if ((!takesValue && option != "--csv") || repeated) {
      refusal = refusedWith("unexpected argument", option);
      return false;
    }
    if (option == "--csv") {
      command.overdue.csv = csvGiven = true;
      continue;
    }
    // Must come before the ++i below, which would otherwise step past the last argument.
    if (i + 1 == arguments.size()) {
      refusal = option == "--days"    ? "--days needs a number of days"
                : option == "--today" ? "--today needs a date as YYYY-MM-DD"
                                      : "--file needs the path of a data file";
      refusal += kTryHelp;
      return false;
    }
    // The next argument is the value whatever it looks like: --file --csv names a file called
    // --csv, and --days --csv is refused as no number. The ++i also keeps the loop from reading
    // the value as an option.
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
      command.todayGiven = true;
    } else {
      command.path = std::string(value);
      fileGiven = true;
    }
  }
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
    // Only the first argument is looked at for these two, so "export --help" is refused as an
    // unexpected argument further down.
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
  } else if (first == "overdue") {
    // The whole list is passed on, the command's name included, which is why parseOverdue starts
    // at index 1.
    return parseOverdue(arguments, out, refusal);
  } else {
    refusal = refusedWith("unknown command", first);
    return false;
  }

  bool fileGiven = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    // A second --file is refused rather than replacing the first, and so are overdue's options,
    // such as --csv after export.
    if (arguments[i] != "--file" || fileGiven) {
      refusal = refusedWith("unexpected argument", arguments[i]);
      return false;
    }
    if (i + 1 == arguments.size()) {
      refusal = "--file needs the path of a data file" + std::string(kTryHelp);
      return false;
    }
    command.path = std::string(arguments[++i]);
    fileGiven = true;
  }
  out = command;
  return true;
}

// The file name comes from the same LIBRARY_FILE that RegisterCommand starts with, so the two
// agree. The 14 days are typed out, though, while the parser leaves the days as OverdueQuery sets
// them when --days is absent: change those together.
std::string registerHelpText() {
  return std::string(
             "Usage: lending-register export [--file PATH]\n"
             "       lending-register check [--file PATH]\n"
             "       lending-register overdue [--days N] [--today YYYY-MM-DD] [--csv]\n"
             "                                [--file PATH]\n"
             "       lending-register --help | --version\n"
             "\n"
             "Reads the lending desk's data file and never changes it.\n"
             "\n"
             "Commands:\n"
             "  export       write the register as CSV on the standard output: a header\n"
             "               row, then one row per record in file order\n"
             "  check        tell whether the data file is whole, and list any damage\n"
             "  overdue      list the issues out more than N days, oldest first, with\n"
             "               the student who has each book\n"
             "\n"
             "Options:\n"
             "  --file PATH  read PATH instead of ") +
         LIBRARY_FILE +
         "\n"
         "               in the current folder\n"
         "  --days N     overdue: more than N days out (default 14)\n"
         "  --today YYYY-MM-DD\n"
         "               overdue: count the days to this date instead of today's\n"
         "  --csv        overdue: write CSV as export does, with days_out first\n"
         "  --help       show this help\n"
         "  --version    show the version\n"
         "\n"
         "Exit status: 0 on success (for check: the file is whole), 1 when check\n"
         "finds damage, 2 when the file cannot be opened or read, the output cannot\n"
         "be written, or the command line is wrong.\n";
}

std::string registerVersionText() { return std::string("lending-register ") + LENDING_DESK_VERSION + "\n"; }

}  // namespace desk
