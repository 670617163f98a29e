#include "program_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace desk::testing {
namespace {

constexpr unsigned kNobody = 65534;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void check(bool ok, const char* what) {
  if (!ok) {
    ADD_FAILURE() << what << ": " << std::strerror(errno);
    std::abort();
  }
}

}  // namespace

std::string programPath() { return LENDING_DESK_PROGRAM; }

unsigned testUserId() { return runningAsRoot() ? kNobody : ::getuid(); }
unsigned testGroupId() { return runningAsRoot() ? kNobody : ::getgid(); }
bool runningAsRoot() { return ::geteuid() == 0; }

TestFolder::TestFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/lending-desk-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  check(::mkdtemp(buffer.data()) != nullptr, "mkdtemp");
  root_ = buffer.data();
  // Searchable by the unprivileged test user, who runs a copy of the program
  // from io/.
  check(::chmod(root_.c_str(), 0755) == 0, "chmod test folder");
  work_ = root_ + "/work";
  io_ = root_ + "/io";
  check(::mkdir(work_.c_str(), 0755) == 0, "mkdir work");
  check(::mkdir(io_.c_str(), 0755) == 0, "mkdir io");
}

TestFolder::~TestFolder() {
  std::error_code ignored;
  // Tests may leave folders without write permission; open them up first.
  for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0755);
  }
  std::filesystem::remove_all(root_, ignored);
}

std::string TestFolder::pathOf(std::string_view name) const { return work_ + "/" + std::string(name); }

void TestFolder::writeFile(std::string_view name, std::string_view bytes, unsigned mode) const {
  std::string path = pathOf(name);
  ::unlink(path.c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  check(fd >= 0, "open fixture");
  check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write fixture");
  check(::fchmod(fd, mode) == 0, "chmod fixture");
  if (runningAsRoot()) check(::fchown(fd, testUserId(), testGroupId()) == 0, "chown fixture");
  check(::close(fd) == 0, "close fixture");
}

std::optional<std::string> TestFolder::readFile(std::string_view name) const {
  std::string path = pathOf(name);
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return slurp(path);
}

bool TestFolder::exists(std::string_view name) const {
  struct stat info;
  return ::lstat(pathOf(name).c_str(), &info) == 0;
}

std::vector<std::string> TestFolder::names() const {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(work_)) found.push_back(entry.path().filename());
  std::sort(found.begin(), found.end());
  return found;
}

void TestFolder::giveWorkFolderToTestUser() const {
  if (runningAsRoot()) check(::chown(work_.c_str(), testUserId(), testGroupId()) == 0, "chown work");
}

RunResult runProgram(const TestFolder& folder, std::string_view input, const RunOptions& options) {
  static int runNumber = 0;
  const std::string stem = folder.ioPath() + "/run" + std::to_string(++runNumber);
  const std::string inputPath = stem + ".in";
  const std::string outputPath = stem + ".out";
  const std::string errorPath = stem + ".err";
  {
    std::ofstream in(inputPath, std::ios::binary);
    in.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  std::string program = programPath();
  if (options.unprivileged && runningAsRoot()) {
    // The build folder may lie where the test user cannot reach; a copy in
    // io/ is reachable through the test folder's open permissions.
    std::string copy = folder.ioPath() + "/lending-desk";
    if (::access(copy.c_str(), X_OK) != 0) {
      std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
      ::chmod(copy.c_str(), 0755);
    }
    program = copy;
  }

  int in = ::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
  int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  check(in >= 0 && out >= 0 && err >= 0, "open run files");

  pid_t child = ::fork();
  check(child >= 0, "fork");
  if (child == 0) {
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) _exit(126);
    if (::chdir(folder.workPath().c_str()) != 0) _exit(126);
    if (options.fileSizeLimit) {
      struct rlimit limit = {static_cast<rlim_t>(*options.fileSizeLimit), static_cast<rlim_t>(*options.fileSizeLimit)};
      std::signal(SIGXFSZ, SIG_IGN);
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (options.unprivileged && ::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) _exit(126);
    }
    ::execl(program.c_str(), "lending-desk", static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(in);
  ::close(out);
  ::close(err);

  RunResult result;
  int status = 0;
  for (int waited = 0;; ++waited) {
    pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (waited >= options.timeoutSeconds * 100) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ADD_FAILURE() << "the program did not end within " << options.timeoutSeconds << " seconds";
      break;
    }
    ::usleep(10000);
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.output = slurp(outputPath);
  result.errorOutput = slurp(errorPath);
  return result;
}

}  // namespace desk::testing
