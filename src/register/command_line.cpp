#include "register/command_line.h"

namespace desk {
namespace {

constexpr std::string_view kTryHelp = "; try \"lending-register --help\"";

std::string refusedWith(std::string_view what, std::string_view argument) {
  std::string text(what);
  text.append(" \"").append(argument).append("\"").append(kTryHelp);
  return text;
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
  } else {
    refusal = refusedWith("unknown command", first);
    return false;
  }

  bool fileGiven = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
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

std::string registerHelpText() {
  return std::string(
             "Usage: lending-register export [--file PATH]\n"
             "       lending-register check [--file PATH]\n"
             "       lending-register --help | --version\n"
             "\n"
             "Reads the lending desk's data file and never changes it.\n"
             "\n"
             "Commands:\n"
             "  export       write the register as CSV on the standard output: a header\n"
             "               row, then one row per record in file order\n"
             "  check        tell whether the data file is whole, and list any damage\n"
             "\n"
             "Options:\n"
             "  --file PATH  read PATH instead of ") +
         LIBRARY_FILE +
         "\n"
         "               in the current folder\n"
         "  --help       show this help\n"
         "  --version    show the version\n"
         "\n"
         "Exit status: 0 on success (for check: the file is whole), 1 when check\n"
         "finds damage, 2 when the file cannot be opened or read, the output cannot\n"
         "be written, or the command line is wrong.\n";
}

std::string registerVersionText() { return std::string("lending-register ") + LENDING_DESK_VERSION + "\n"; }

}  // namespace desk
