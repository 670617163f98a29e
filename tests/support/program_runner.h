// Running the real built program for end-to-end tests.
//
//   TestFolder folder;                                   // fresh, removed afterwards
//   folder.writeFile(kDataFile, header + records);       // optional fixture
//   RunResult run = runProgram(folder, "admin\nsecret\n0\n");
//   EXPECT_EQ(run.output, expectedBytes);
//   EXPECT_EQ(run.exitStatus, 1);
//   EXPECT_EQ(folder.readFile(kDataFile), expectedFile);
//
// The program runs with the folder's work/ directory as its working folder,
// standard input from a file holding `input` (so it ends where the input
// ends), standard output and standard error captured apart through pipes (so
// that a file size limit on the program never cuts what it shows). Nothing of
// the test's own files lies in work/, so a test can check that folder's
// contents.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace desk::testing {

inline constexpr char kDataFile[] = "MorvantquistLibBookS.bin";
inline constexpr char kTempFile[] = "tmp.bin";
inline constexpr char kSetUpFile[] = "MorvantquistLibBookS.bin.new";
inline constexpr char kJournalFile[] = "MorvantquistLibBookS.bin.journal";
inline constexpr char kLockFile[] = "MorvantquistLibBookS.bin.lock";

// The programs under test: the ones this build made, unless the
// environment names others, as the run of these tests against the Windows
// build does:
//   LENDING_DESK_UNDER_TEST      lending-desk's path
//   LENDING_REGISTER_UNDER_TEST  lending-register's path
//   LENDING_DESK_TEST_PREFIX     a command that starts them, words parted
//                                by blanks ("wine"); none when unset
// Every run of either program goes through the prefix (after a startedBy
// command, which is for the POSIX build alone); other programs (Python, a
// shell) run as they are.
std::string programPath();
std::string registerProgramPath();
std::vector<std::string> programPrefix();
bool isProgramUnderTest(const std::string& path);
// The lending-desk that this build made, whatever the environment says.
std::string builtProgramPath();

// How long a run, or a wait for what it shows, may take before the test
// takes it for hung and fails. Only a guard against a program or a test that
// never ends: far beyond what any run takes on a slow, loaded machine (the
// password digest alone may take seconds there), so that load makes a test
// slower, never red.
inline constexpr int kHangSeconds = 600;

class TestDatabase;

// Under the database run (test_database.h) a folder's register is a
// database of its own: the data file's name stands for it in writeFile,
// readFile, exists and names, and lending-desk.ini, which names it, is not
// among names().
class TestFolder {
 public:
  TestFolder();
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  // The program's working folder.
  const std::string& workPath() const { return work_; }
  std::string pathOf(std::string_view name) const;

  // A fixture file with exactly these bits, the test user's when the tests
  // run as root (lending-desk.ini alone stays root's, which a desk of
  // either account reads).
  void writeFile(std::string_view name, std::string_view bytes, unsigned mode = 0600) const;
  // The file's bytes, or nullopt when there is no such file.
  std::optional<std::string> readFile(std::string_view name) const;
  bool exists(std::string_view name) const;
  // The permission bits of what stands under the name (links not followed),
  // or ~0u when nothing does.
  unsigned permissionBits(std::string_view name) const;
  // Names in the working folder, sorted, but for the lock file: every change
  // makes it beside the data file and leaves it there, and it holds no data.
  // Tests of the lock file itself ask exists(kLockFile).
  std::vector<std::string> names() const;

  // Hands the working folder to the unprivileged test user (see RunOptions),
  // so that runs as that user can create files in it.
  void giveWorkFolderToTestUser() const;

  // False when the register is a database (the database run), where the
  // data file's name stands for it and no file's inode or bits are there
  // to check.
  bool keepsDataFile() const { return database_ == nullptr; }

  // Where runs keep their input, output and program copy; not the work folder.
  const std::string& ioPath() const { return io_; }

 private:
  bool isDatabaseRegister(std::string_view name) const;

  std::unique_ptr<TestDatabase> database_;
  std::string root_;
  std::string work_;
  std::string io_;
};

struct RunOptions {
  // RLIMIT_FSIZE for the program, with SIGXFSZ ignored so that a write over
  // the limit fails instead of killing it...
  std::optional<std::uint64_t> fileSizeLimit;
  // ... or, when set, with SIGXFSZ at its default, so that the first write
  // at the limit kills the program: a kill at an exact byte.
  bool fileSizeLimitKills = false;
  // The program is started by this command (its path and arguments; the
  // program's path is appended), strace injecting a fault, say. The
  // command must end as the program does.
  std::vector<std::string> startedBy;
  // Run as the unprivileged user "nobody" when the tests run as root, so that
  // permission bits take effect; as the current user otherwise.
  bool unprivileged = false;
  // The program's standard input and output left non-blocking (O_NONBLOCK),
  // as another program may leave them, and its output pipe cut to one page,
  // so that both "no input yet" and "the screen's pipe is full" happen.
  bool nonBlockingStreams = false;
  // The run is killed after this many seconds, and the test fails.
  int timeoutSeconds = kHangSeconds;
  // Started in a process group of its own, so that a test's SIGTSTP stops
  // it (Launch::ownProcessGroup); used by the background runs.
  bool stoppable = false;
  // What runs: lending-desk, which takes no arguments, unless set.
  std::string program = programPath();
  std::vector<std::string> arguments;
  // Variables to set in its environment (lending-desk reads none; a
  // test-only build may).
  std::vector<std::pair<std::string, std::string>> environment;
};

struct RunResult {
  std::string output;       // standard output, every byte
  std::string errorOutput;  // standard error: the program writes none
  int exitStatus = -1;      // -1 when it did not exit normally
  int signal = 0;           // the signal that ended it, if any
};

RunResult runProgram(const TestFolder& folder, std::string_view input, const RunOptions& options = {});

// As runProgram, but with standard input on a pipe, so that the test can act
// while the program waits: `before` is typed, and once the output holds
// `pauseAt` (counted from the start of the run) `atPause` runs; then `after`
// is typed and the input ends. Used where something must change between two
// screens of one run, say the data file removed after the login.
RunResult runProgramWithPause(const TestFolder& folder, std::string_view before, std::string_view pauseAt,
                              const std::function<void()>& atPause, std::string_view after,
                              const RunOptions& options = {});

// Runs lending-register with the arguments, as runProgram runs lending-desk,
// with an empty standard input.
RunResult runRegister(const TestFolder& folder, const std::vector<std::string>& arguments,
                      RunOptions options = {});

// The user and group ids that unprivileged runs use.
unsigned testUserId();
unsigned testGroupId();
// True when runs with `unprivileged` really drop privileges (the tests run
// as root); otherwise they run as the current user, who is unprivileged.
bool runningAsRoot();

}  // namespace desk::testing
