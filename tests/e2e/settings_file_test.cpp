// lending-desk.ini as another account on the folder would plant it: naming
// as the driver a library whose constructor leaves a mark in the folder.
// Neither program may load it: each refuses the file with one line on the
// standard error and status 2, before any driver is loaded, while a file
// that only the desk's own account (or root) could have written is read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures.h"
#include "other_account.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

constexpr char kMark[] = "planted-driver-ran";
const std::string kPlanted = std::string("database = Driver=") + PLANTED_DRIVER + ";Server=db.example\n";

// Writes lending-desk.ini with exactly these bits, as whoever runs it.
bool writeSettings(const TestFolder& folder, const std::string& text, mode_t mode) {
  const std::string path = folder.pathOf("lending-desk.ini");
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (descriptor < 0) return false;
  const bool written = ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       ::fchmod(descriptor, mode) == 0;
  return ::close(descriptor) == 0 && written;
}

// Both programs refuse the folder's settings with `line` after their name,
// and the library was never loaded.
void expectRefusedByBoth(const TestFolder& folder, const std::string& line, const RunOptions& options = {}) {
  const RunResult desk = runProgram(folder, std::string(kLoginInput) + "0\n", options);
  EXPECT_EQ(desk.output, "");
  EXPECT_EQ(desk.errorOutput, "lending-desk: " + line + "\n");
  EXPECT_EQ(desk.exitStatus, 2);
  const RunResult exported = runRegister(folder, {"export"}, options);
  EXPECT_EQ(exported.output, "");
  EXPECT_EQ(exported.errorOutput, "lending-register: " + line + "\n");
  EXPECT_EQ(exported.exitStatus, 2);
  EXPECT_FALSE(folder.exists(kMark)) << "the planted driver was loaded";
}

enum class Writer { AnotherAccountInAGroupFolder, AnotherAccountInAStickyFolder, TheDesksAccount, Root };

struct PlantCase {
  const char* label;
  Writer writer;
  mode_t mode;
  bool unprivileged;     // the desk runs as the test user, not root
  const char* refusal;   // after "lending-desk: "; nullptr: the file is read
};

class Planted : public ::testing::TestWithParam<PlantCase> {};

TEST_P(Planted, SettingsAnotherAccountCouldWriteAreNeverRead) {
  const PlantCase& c = GetParam();
  std::string why;
  const std::optional<OtherAccount> other = otherAccount(why);
  if (!other) GTEST_SKIP() << why;
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  std::string settings = kPlanted;
  switch (c.writer) {
    case Writer::AnotherAccountInAGroupFolder:
    case Writer::AnotherAccountInAStickyFolder:
      makeSharedFolder(folder, c.writer == Writer::AnotherAccountInAGroupFolder ? SharedFolder::Group
                                                                                 : SharedFolder::Sticky);
      ASSERT_TRUE(asOtherAccount(*other, [&] { return writeSettings(folder, settings, c.mode); }));
      break;
    case Writer::TheDesksAccount:
      // The file is read, and names no driver that could be loaded: the
      // server is then not reached, as for any DSN that is not there.
      settings = "database = DSN=no-such-dsn\n";
      folder.giveWorkFolderToTestUser();
      ASSERT_TRUE(writeSettings(folder, settings, c.mode));
      ASSERT_EQ(::chown(folder.pathOf("lending-desk.ini").c_str(), testUserId(), testGroupId()), 0);
      ASSERT_EQ(::chown(folder.pathOf(kDataFile).c_str(), testUserId(), testGroupId()), 0);
      break;
    case Writer::Root:
      if (!c.refusal) settings = "database = DSN=no-such-dsn\n";
      if (c.unprivileged) folder.giveWorkFolderToTestUser();
      ASSERT_TRUE(writeSettings(folder, settings, c.mode));
      break;
  }
  RunOptions options;
  options.unprivileged = c.unprivileged;
  if (c.refusal) {
    expectRefusedByBoth(folder, std::string("lending-desk.ini: ") + c.refusal, options);
    return;
  }
  // Read: the register is the database it names, which cannot be reached.
  const RunResult desk = runProgram(folder, kLoginInput, options);
  EXPECT_EQ(desk.output, welcomeScreen() + loginScreen() + fileNotOpened());
  EXPECT_EQ(desk.exitStatus, 1);
  EXPECT_NE(desk.errorOutput.find("no-such-dsn"), std::string::npos) << desk.errorOutput;
}

constexpr char kAnotherAccounts[] =
    "belongs to another account; only a settings file of this account's or root's is read";
constexpr char kOthersMayWrite[] = "other accounts may write it; make it writable by its owner alone";

INSTANTIATE_TEST_SUITE_P(
    SettingsFile, Planted,
    ::testing::Values(PlantCase{"ByAnotherAccountInAGroupFolder", Writer::AnotherAccountInAGroupFolder, 0644, false,
                                kAnotherAccounts},
                      PlantCase{"ByAnotherAccountInAStickyFolder", Writer::AnotherAccountInAStickyFolder, 0600, false,
                                kAnotherAccounts},
                      PlantCase{"ByAnotherAccountForTheTestUser", Writer::AnotherAccountInAGroupFolder, 0644, true,
                                kAnotherAccounts},
                      PlantCase{"RootsFileThatTheGroupMayWrite", Writer::Root, 0664, false, kOthersMayWrite},
                      PlantCase{"RootsFileThatOthersMayWrite", Writer::Root, 0602, false, kOthersMayWrite},
                      PlantCase{"TheDesksOwnOwnerOnlyFileIsRead", Writer::TheDesksAccount, 0600, true, nullptr},
                      PlantCase{"RootsReadableFileIsReadByTheTestUser", Writer::Root, 0644, true, nullptr},
                      PlantCase{"RootsOwnFileIsReadByRoot", Writer::Root, 0600, false, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// In both builds, whoever wrote the file: a driver is named as the driver
// manager lists it, never by a file that the manager would load.
TEST(SettingsFile, ADriverNamedByItsFileIsRefusedBeforeAnyDriverIsLoaded) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  folder.writeFile("lending-desk.ini", "# the register\n" + kPlanted, 0600);
  expectRefusedByBoth(folder,
                      "lending-desk.ini line 2: `Driver` names a file, not a driver; give the driver's name as the "
                      "driver manager lists it, or a DSN");
}

}  // namespace
}  // namespace desk::testing
