#include "lending_register/backup_register.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "base/output_buffer.h"
#include "base/put_text.h"
#include "data_file/library_file.h"
#include "data_file/scratch_file.h"
#include "lending_register/check_register.h"
#include "platform/file_system.h"
#include "platform/local_date.h"

namespace desk {
namespace {

// The data file's name without ".bin", then the time, then ".bin".
constexpr std::string_view kBackupSuffix = ".bin";
constexpr std::string_view kBackupPrefix =
    std::string_view(LIBRARY_FILE).substr(0, std::string_view(LIBRARY_FILE).size() - kBackupSuffix.size());
static_assert(std::string_view(LIBRARY_FILE).ends_with(kBackupSuffix));
constexpr std::string_view kScratchSuffix = ".new";
// Backups of one second: "-2" to "-999999".
constexpr std::uint32_t kMostOfOneSecond = 999999;

std::string inFolder(const std::string& folder, std::string_view name) {
  const bool separated = folder.ends_with('/') || folder.ends_with('\\');
  return folder + (separated ? "" : "/") + std::string(name);
}

char* putDigits(char* out, std::int32_t value, std::size_t width) {
  char* const end = out + width;
  for (char* digit = end; digit != out; value /= 10) *--digit = static_cast<char>('0' + value % 10);
  return end;
}

// "MorvantquistLibBookS-20270103-222159.bin", the `number`th of its second
// with "-number" before ".bin" from the second on.
std::string backupName(const LocalTime& time, std::uint32_t number) {
  char text[64];
  char* out = putText(text, kBackupPrefix);
  *out++ = '-';
  out = putDigits(out, time.date.year, 4);
  out = putDigits(out, time.date.month, 2);
  out = putDigits(out, time.date.day, 2);
  *out++ = '-';
  out = putDigits(out, time.hour, 2);
  out = putDigits(out, time.minute, 2);
  out = putDigits(out, time.second, 2);
  if (number > 1) {
    *out++ = '-';
    out = putNumber(out, number);
  }
  out = putText(out, kBackupSuffix);
  return std::string(text, static_cast<std::size_t>(out - text));
}

// A name of the backup form, and where it stands among backups: the time
// in its name, then its number.
struct BackupAge {
  std::string stamp;        // "YYYYMMDD-HHMMSS"
  std::uint32_t number = 1;
  bool operator<(const BackupAge& other) const {
    return stamp != other.stamp ? stamp < other.stamp : number < other.number;
  }
};

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool backupAgeOf(std::string_view name, BackupAge& age) {
  if (!name.starts_with(kBackupPrefix) || !name.ends_with(kBackupSuffix)) return false;
  name.remove_prefix(kBackupPrefix.size());
  name.remove_suffix(kBackupSuffix.size());
  // "-YYYYMMDD-HHMMSS", then "-N" for a second backup of its second.
  if (name.size() < 16 || name[0] != '-' || name[9] != '-' || !allDigits(name.substr(1, 8)) ||
      !allDigits(name.substr(10, 6)))
    return false;
  age.stamp = std::string(name.substr(1, 15));
  age.number = 1;
  if (name.size() == 16) return true;
  const std::string_view number = name.substr(17);
  if (name[16] != '-' || !allDigits(number) || number.size() > 6 || number[0] == '0') return false;
  age.number = 0;
  for (char c : number) age.number = age.number * 10 + static_cast<std::uint32_t>(c - '0');
  return age.number >= 2;
}

int cannot(std::string_view what, const std::string& path, const Status& status) {
  reportError(std::string("cannot ") + std::string(what) + " \"" + printableName(path) + "\": " +
              status.reasonInWords());
  return kRegisterFailed;
}

// Removes the oldest backups of `folder` beyond the newest `keep`.
int keepNewest(const std::string& folder, std::uint32_t keep) {
  std::vector<std::string> names;
  Status status = listFolder(folder, names);
  if (!status.ok()) return cannot("list", folder, status);
  // Only this account's own files count: a file of the name form that
  // another account put in a shared folder, or a link, is neither kept in
  // place of a real backup nor removed.
  std::vector<std::pair<BackupAge, std::string>> backups;
  for (std::string& name : names) {
    BackupAge age;
    if (!backupAgeOf(name, age)) continue;
    NameInfo standing;
    status = lookAtName(inFolder(folder, name), standing);
    if (!status.ok()) return cannot("look at", inFolder(folder, name), status);
    if (standing.kind == NameInfo::Kind::File && standing.ownedByThisAccount) {
      backups.emplace_back(std::move(age), std::move(name));
    }
  }
  if (backups.size() <= keep) return kRegisterOk;
  std::sort(backups.begin(), backups.end());
  for (std::size_t i = 0; i + keep < backups.size(); ++i) {
    const std::string path = inFolder(folder, backups[i].second);
    status = removeName(path);
    if (!status.ok()) return cannot("remove", path, status);
  }
  status = syncFolder(folder);
  return status.ok() ? kRegisterOk : cannot("sync", folder, status);
}

}  // namespace

int backupRegister(const RegisterName& name, BookRegister& books, const BackupQuery& query, ConsoleOutput& output) {
  LocalTime now;
  if (!localTimeNow(now)) {
    reportError("cannot tell the time from the system");
    return kRegisterFailed;
  }
  // The first name of this second that is free, and its scratch file,
  // made only where none stands: another backup's at work is left alone.
  std::string target;
  std::unique_ptr<ScratchFile> scratch;
  for (std::uint32_t number = 1; !scratch; ++number) {
    if (number > kMostOfOneSecond) {
      reportError("cannot name the backup: " + std::to_string(kMostOfOneSecond) + " backups of this second stand");
      return kRegisterFailed;
    }
    target = inFolder(query.folder, backupName(now, number));
    if (nameExists(target)) continue;
    auto candidate = std::make_unique<ScratchFile>(target + std::string(kScratchSuffix));
    Status status = candidate->create(kDataFilePermissions, ScratchFile::Leftover::NoneStands);
    if (status.kind() == Status::Kind::AlreadyExists) continue;
    if (!status.ok()) return cannot("write", target + std::string(kScratchSuffix), status);
    scratch = std::move(candidate);
  }

  // What the visitor does while the register is held: copy the bytes into
  // the scratch file (the system's cache; the sync comes after) and check
  // them. A failed write ends the walk.
  FileWriter writer(scratch->file());
  OutputBuffer file(writer);
  RegisterCheck check;
  CredentialHeader login;
  RegisterShape shape;
  bool loginWritten = false;
  const auto writeLogin = [&] {
    if (!loginWritten) file.append(encodeCredentialHeader(login));
    loginWritten = true;
  };
  const RegisterOutcome outcome = books.readAtOneMoment(
      login,
      [&](const RecordBlock& block) {
        writeLogin();
        file.append(block.bytes());
        check.take(block, shape);
        return !file.failed();
      },
      shape);
  if (!outcome.ok()) return reportRegisterFailure(name, outcome);
  writeLogin();
  if (!file.flush()) return cannot("write", target + std::string(kScratchSuffix), writer.status());
  Status status = scratch->seal();
  if (status.ok()) status = scratch->place(target, ScratchFile::Placing::WhereFree);
  if (!status.ok()) return cannot("write", target, status);
  status = syncFolder(query.folder);
  if (!status.ok()) return cannot("sync", query.folder, status);
  check.finish(name, login, shape);

  if (query.keep) {
    if (const int kept = keepNewest(query.folder, *query.keep); kept != kRegisterOk) return kept;
  }
  OutputBuffer out(output);
  out.append(printableName(target) + "\n");
  if (!out.flush()) return reportOutputFailure();
  if (check.whole()) return kRegisterOk;
  reportError("the register is not whole; it was backed up as it is:");
  const std::string& report = check.report();
  (void)systemErrorOutput().writeAll(report.data(), report.size());
  return kRegisterDamaged;
}

}  // namespace desk
