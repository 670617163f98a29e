// Another account that may write the desk's folder, as on a group share or
// in a sticky folder, for the tests of what it may plant there:
//
//   std::string why;
//   std::optional<OtherAccount> other = otherAccount(why);
//   if (!other) GTEST_SKIP() << why;
//   makeSharedFolder(folder, SharedFolder::Group);   // work/ as 2770
//   ASSERT_TRUE(asOtherAccount(*other, [&] { return ::symlink(...) == 0; }));
//   RunResult run = runProgram(folder, input, {.unprivileged = true});
//
// The account, "lending-desk-other", is made once per machine with useradd
// when the tests run as root (a system account without a home or a login
// shell); its primary group is the test user's (nobody's nogroup), so that
// the two share a group folder as a library's staff share one. Without
// root there is no second account, and its tests skip saying so.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

#include "program_runner.h"

namespace desk::testing {

struct OtherAccount {
  uid_t user;
  gid_t group;  // also the test user's group
};

// The account, made if need be; nullopt with `why` when it cannot be had.
std::optional<OtherAccount> otherAccount(std::string& why);

// Runs `action` in a child process as the account (its group alone); true
// when the action returned true. Nothing of the test process is changed.
bool asOtherAccount(const OtherAccount& account, const std::function<bool()>& action);

// A background process of the account's that repeats `step` until stopped,
// as an attacker's loop racing the desk does.
class OtherAccountLoop {
 public:
  OtherAccountLoop(const OtherAccount& account, const std::function<void()>& step);
  ~OtherAccountLoop();  // stops it
  OtherAccountLoop(const OtherAccountLoop&) = delete;
  OtherAccountLoop& operator=(const OtherAccountLoop&) = delete;

 private:
  pid_t pid_ = -1;
};

enum class SharedFolder {
  Group,   // 2770, the test user's, in the shared group: both may write it
  Sticky,  // 1777: anyone may make names, only a name's owner may move it
};

// Makes the folder's work/ such a folder (the tests run as root).
void makeSharedFolder(const TestFolder& folder, SharedFolder kind);

// For a test of a data file in a folder shared with the account: makes the
// folder's work/ `kind` and sets `other`, or skips the test, saying why,
// where there is no such account or the register is no data file (the
// database run); the test then returns:
//
//   TestFolder folder;
//   std::optional<OtherAccount> other;
//   ASSERT_NO_FATAL_FAILURE(shareDataFileFolder(folder, SharedFolder::Group, other));
//   if (!other) return;
void shareDataFileFolder(const TestFolder& folder, SharedFolder kind, std::optional<OtherAccount>& other);

}  // namespace desk::testing
