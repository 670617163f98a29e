// lending-register's command line: --help, --version, and the command lines
// it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "program_runner.h"

namespace desk::testing {
namespace {

// Each test runs the program in a new TestFolder and compares standard output, standard error and
// exit status separately, so text sent to the wrong stream fails. An accepted request leaves
// standard error empty and returns 0; a refused one leaves standard output empty and returns 2.
// The first two tests put no data file in the folder, so neither request may depend on one.
TEST(CommandLine, VersionIsTheProjectsVersion) {
  TestFolder folder;
  RunResult run = runRegister(folder, {"--version"});
  // Adjacent literals are joined at compile time, so the macro must expand to a quoted string; a
  // bare number would not compile.
  EXPECT_EQ(run.output, "lending-register " LENDING_DESK_VERSION "\n");
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(run.exitStatus, 0);
}

TEST(CommandLine, HelpListsTheCommandsAndOptions) {
  TestFolder folder;
  RunResult run = runRegister(folder, {"--help"});
  // Searching backwards from position 0 can match only at the very start, so any text before the
  // usage line gives npos.
  EXPECT_EQ(run.output.rfind("Usage: lending-register export [--file PATH | --database CONNSTR]\n", 0), 0u)
      << run.output;
  for (const char* word : {"export", "check", "import", "--file PATH", "--database CONNSTR", "--append",
                           "lending-desk.ini", "--help", "--version", kDataFile})
    EXPECT_NE(run.output.find(word), std::string::npos) << word;
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(run.exitStatus, 0);
}

TEST(CommandLine, WrongCommandLinesGiveOneLineAndStatusTwo) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::string tryHelp = "; try \"lending-register --help\"";
  // The first argument is taken as the command, whatever it looks like, so "--file" in front is an
  // unknown command. For a repeated option the message names the option, not its value: the second
  // "--file", not "b". A missing value and an empty one have different messages.
  const Case cases[] = {
      {{}, "no command given" + tryHelp},
      {{"list"}, "unknown command \"list\"" + tryHelp},
      {{"EXPORT"}, "unknown command \"EXPORT\"" + tryHelp},
      {{"--file", "x.bin", "export"}, "unknown command \"--file\"" + tryHelp},
      {{"export", "--file"}, "--file needs the path of a data file" + tryHelp},
      {{"check", "now"}, "unexpected argument \"now\"" + tryHelp},
      {{"export", "--file", "a", "--file", "b"}, "unexpected argument \"--file\"" + tryHelp},
      {{"--version", "export"}, "unexpected argument \"export\"" + tryHelp},
      {{"export", "--file", "a", "--database", "DSN=x"},
       "--file and --database name two registers; give one of them" + tryHelp},
      {{"check", "--database"}, "--database needs an ODBC connection string" + tryHelp},
      {{"check", "--database", ""}, "--database needs an ODBC connection string, not an empty one" + tryHelp},
      {{"export", "--database", "DSN=a", "--database", "DSN=b"}, "unexpected argument \"--database\"" + tryHelp},
      {{"export", "--append"}, "unexpected argument \"--append\"" + tryHelp},
      {{"import", "--append", "--append"}, "unexpected argument \"--append\"" + tryHelp},
      {{"overdue", "--database", "DSN=x", "--csv", "--file", "a"},
       "--file and --database name two registers; give one of them" + tryHelp},
      {{"overdue", "--database"}, "--database needs an ODBC connection string" + tryHelp},
      {{"overdue", "--database", ""}, "--database needs an ODBC connection string, not an empty one" + tryHelp},
      {{"overdue", "--database", "DSN=a", "--database", "DSN=b"}, "unexpected argument \"--database\"" + tryHelp},
      // No lending-desk.ini here, so no database to import into.
      {{"import"}, "import needs --database CONNSTR, or lending-desk.ini naming a database" + tryHelp},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps lending-desk.ini absent, which the last case relies on.
    TestFolder folder;
    folder.writeFile(kDataFile, clearTextHeader());
    RunResult run = runRegister(folder, c.arguments);
    EXPECT_EQ(run.errorOutput, "lending-register: " + c.message + "\n");
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.exitStatus, 2);
  }
}

}  // namespace
}  // namespace desk::testing
