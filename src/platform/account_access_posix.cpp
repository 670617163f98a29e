#include "platform/account_access_posix.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace desk {
namespace {

// Whether `account` is in `group`: its primary group, or one of those the
// group database lists for it.
bool inGroup(uid_t account, gid_t group) {
  struct passwd entry{};
  struct passwd* found = nullptr;
  std::vector<char> text(4096);
  if (::getpwuid_r(account, &entry, text.data(), text.size(), &found) != 0 || found == nullptr) return false;
  if (entry.pw_gid == group) return true;
  int count = 32;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) return false;
  }
  for (int at = 0; at < count; ++at) {
    if (groups[static_cast<std::size_t>(at)] == group) return true;
  }
  return false;
}

// The bits of `file` that apply to `account`, as the system picks them: the
// owner's, else the group's, else the others'.
mode_t bitsFor(uid_t account, const struct stat& file, mode_t ownerBit, mode_t groupBit, mode_t otherBit) {
  if (account == file.st_uid) return file.st_mode & ownerBit;
  if (inGroup(account, file.st_gid)) return file.st_mode & groupBit;
  return file.st_mode & otherBit;
}

}  // namespace

bool accountMayRead(uid_t account, const struct stat& file) {
  return account == 0 || bitsFor(account, file, S_IRUSR, S_IRGRP, S_IROTH) != 0;
}

bool accountMayWrite(uid_t account, const struct stat& file) {
  return account == 0 || bitsFor(account, file, S_IWUSR, S_IWGRP, S_IWOTH) != 0;
}

bool writableOnlyByWritersOf(const struct stat& file, const struct stat& dataFile) {
  // Its owner may always give itself the write bit.
  if (!accountMayWrite(file.st_uid, dataFile)) return false;
  // Everyone, if the others may write it.
  if ((file.st_mode & S_IWOTH) != 0 && (dataFile.st_mode & S_IWOTH) == 0) return false;
  // Every member of its group: sure only where they may all write the data
  // file as well, through the same group or as others.
  if ((file.st_mode & S_IWGRP) != 0 && (dataFile.st_mode & S_IWOTH) == 0 &&
      !(file.st_gid == dataFile.st_gid && (dataFile.st_mode & S_IWGRP) != 0)) {
    return false;
  }
  return true;
}

}  // namespace desk
