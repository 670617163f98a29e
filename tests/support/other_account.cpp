/*
 * Gives tests that run as root a second system account and runs code as that account in forked
 * children. The account is looked up first and made with useradd only when missing, under a file
 * lock shared by test programs running side by side. One-off actions report back through the
 * child's exit status, while a loop's child runs until its owner is destroyed. The drop of rights
 * happens in the child alone, so the test process stays root and can go on to set up shared
 * folders.
 */
#include "other_account.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace desk::testing {
namespace {

constexpr char kAccountName[] = "lending-desk-other";

std::optional<OtherAccount> lookUp() {
  if (const struct passwd* entry = ::getpwnam(kAccountName)) return OtherAccount{entry->pw_uid, entry->pw_gid};
  return std::nullopt;
}

// useradd, waited for; its own output goes to the test's standard error.
bool addAccount(std::string& why) {
  const pid_t child = ::fork();
  if (child < 0) {
    why = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (child == 0) {
    const std::string group = std::to_string(testGroupId());
    ::execl("/usr/sbin/useradd", "useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", "--gid",
            group.c_str(), "--comment", "lending-desk tests, another account on the folder", kAccountName,
            static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  // The number is the raw wait status, not the exit code: on Linux the 127 of a failed exec shows
  // here as 32512 (127 * 256).
  why = "useradd " + std::string(kAccountName) + " failed (status " + std::to_string(status) + ")";
  return false;
}

// In a child: drops to the account for good.
[[noreturn]] void becomeAndRun(const OtherAccount& account, const std::function<bool()>& action) {
  // The order matters: once setuid has given root up, the process may no longer change its groups.
  // Emptying the supplementary groups keeps root's own from widening what the action can reach.
  if (::setgroups(0, nullptr) != 0 || ::setgid(account.group) != 0 || ::setuid(account.user) != 0) _exit(126);
  // _exit skips the exit handlers and buffered output copied from the test process, which would
  // otherwise run or print a second time.
  _exit(action() ? 0 : 1);
}

}  // namespace

std::optional<OtherAccount> otherAccount(std::string& why) {
  if (!runningAsRoot()) {
    why = "another account needs the tests to run as root (to make it with useradd and to act as it)";
    return std::nullopt;
  }
  if (std::optional<OtherAccount> found = lookUp()) return found;
  // Test programs run side by side: one makes the account, the others wait
  // for it under a lock, since useradd refuses while another holds
  // /etc/passwd.
  const int lock = ::open("/tmp/lending-desk-other-account.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    why = std::string("the lock for making the account: ") + std::strerror(errno);
    if (lock >= 0) ::close(lock);
    return std::nullopt;
  }
  // Looked up again because another test program may have made the account while this one waited
  // for the lock.
  std::optional<OtherAccount> account = lookUp();
  if (!account && addAccount(why)) account = lookUp();
  ::close(lock);
  // Relies on the caller passing `why` in empty; text left from before would hide this case.
  if (!account && why.empty()) why = std::string(kAccountName) + " was made but cannot be found";
  return account;
}

bool asOtherAccount(const OtherAccount& account, const std::function<bool()>& action) {
  const pid_t child = ::fork();
  // False also stands for a failed fork, a failed drop of rights or an action killed by a signal,
  // so a caller cannot tell these from an action that returned false.
  if (child < 0) return false;
  if (child == 0) becomeAndRun(account, action);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

OtherAccountLoop::OtherAccountLoop(const OtherAccount& account, const std::function<void()>& step) {
  pid_ = ::fork();
  if (pid_ == 0) {
    // The child never leaves this call, so capturing `step` by reference is enough.
    becomeAndRun(account, [&] {
      for (;;) step();
      return true;
    });
  }
  if (pid_ < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
}

OtherAccountLoop::~OtherAccountLoop() {
  // After a failed fork pid_ is -1, and kill(-1) would signal every process that root may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void makeSharedFolder(const TestFolder& folder, SharedFolder kind) {
  const std::string work = folder.workPath();
  ASSERT_EQ(::chown(work.c_str(), testUserId(), testGroupId()), 0) << std::strerror(errno);
  // The setgid bit in 02770 gives new files the folder's group, whichever account makes them.
  ASSERT_EQ(::chmod(work.c_str(), kind == SharedFolder::Group ? 02770 : 01777), 0) << std::strerror(errno);
}

void shareDataFileFolder(const TestFolder& folder, SharedFolder kind, std::optional<OtherAccount>& other) {
  // Cleared first because a skip returns from this function alone: the empty value is what tells
  // the calling test to return too.
  other.reset();
  std::string why;
  std::optional<OtherAccount> account = otherAccount(why);
  if (!account) GTEST_SKIP() << why;
  if (!folder.keepsDataFile()) GTEST_SKIP() << "the register is a database";
  makeSharedFolder(folder, kind);
  other = account;
}

}  // namespace desk::testing
