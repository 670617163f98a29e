#include "database/desk_settings.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "database/connection_string.h"
#include "platform/file_system.h"

namespace desk {
namespace {

constexpr std::size_t kLargestSettingsFile = 64 * 1024;

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool sameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// "lending-desk.ini line 3: <text>"
std::string lineRefusal(const std::string& path, std::size_t line, std::string_view text) {
  return path + " line " + std::to_string(line) + ": " + std::string(text);
}

// The file's bytes, up to one more than the largest file taken; false with
// `status` when it cannot be read, or with `refusal` when it is not a file
// this account may take settings from.
bool readSettingsFile(const std::string& path, std::string& contents, unsigned& bits, Status& status,
                      std::string& refusal) {
  File file;
  status = File::open(path, File::Access::ReadOnly, file);
  if (!status.ok()) return false;
  // Judged on the file opened, so that the file judged is the file read: a
  // file another account could write might name any library as a driver,
  // which the driver manager would load into this process.
  File::OtherWriters writers;
  status = file.otherWriters(writers);
  if (status.ok()) status = file.permissionBits(bits);
  if (!status.ok()) return false;
  if (writers.ownedByAnotherAccount) {
    refusal = path + ": belongs to another account; only a settings file of this account's or root's is read";
    return false;
  }
  if (writers.groupOrOthersMayWrite) {
    refusal = path + ": other accounts may write it; make it writable by its owner alone";
    return false;
  }
  contents.resize(kLargestSettingsFile + 1);
  std::size_t got = 0;
  status = file.readAt(0, contents.data(), contents.size(), got);
  if (status.ok()) status = file.close();
  if (!status.ok()) return false;
  contents.resize(got);
  return true;
}

// What the connection string may not do, whoever wrote it: load a library
// named by its file, or read connection settings from a file; and a
// password in a file that others may read. Empty when it may be used.
std::string connectionStringRefusal(const std::string& path, std::size_t line, const std::string& connection,
                                    unsigned bits) {
  const ConnectionString parsed(connection);
  if (!parsed.fault().empty()) return lineRefusal(path, line, "the connection string does not parse: " + parsed.fault());
  if (parsed.driverNamingAFile()) {
    return lineRefusal(path, line,
                       "`Driver` names a file, not a driver; give the driver's name as the driver manager lists "
                       "it, or a DSN");
  }
  if (const std::optional<std::string> key = parsed.fileOfSettings()) {
    return lineRefusal(path, line, "`" + *key + "` names a file of connection settings; use a DSN instead");
  }
  if (parsed.holdsPassword() && (bits & 077u) != 0) {
    return path +
           ": holds a database password but others may read it; keep the password in a DSN or "
           "the driver's password file, or make the file readable by its owner alone";
  }
  return {};
}

}  // namespace

bool readDeskSettings(const std::string& path, DeskSettings& settings, std::string& refusal) {
  settings = {};
  // Filled as the lines are read, and handed over only once all of them are
  // taken: a refused file gives no setting at all.
  DeskSettings read;
  std::string contents;
  unsigned bits = 0;
  Status status = Status::success();
  if (!readSettingsFile(path, contents, bits, status, refusal)) {
    if (!refusal.empty()) return false;
    // Only a name that is certainly free is no file; a file that is there
    // but cannot be read is never taken for none.
    if (status.kind() == Status::Kind::NotFound) return true;
    refusal = path + ": cannot be read: " + status.reasonInWords();
    return false;
  }
  if (contents.size() > kLargestSettingsFile) {
    refusal = path + ": larger than 64 KiB, which no settings file is";
    return false;
  }
  if (contents.find('\0') != std::string::npos) {
    refusal = path + ": holds a NUL byte, so it is no text file";
    return false;
  }

  std::string_view rest = contents;
  // Some editors begin a UTF-8 file with a byte-order mark; at the very
  // start it is no part of the text. Anywhere else it is refused as any
  // other stray bytes are.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (rest.starts_with(kByteOrderMark)) rest.remove_prefix(kByteOrderMark.size());
  std::size_t databaseLine = 0;
  for (std::size_t number = 1; !rest.empty(); ++number) {
    const std::size_t lineEnd = std::min(rest.find('\n'), rest.size());
    const std::string_view line = trimmed(rest.substr(0, lineEnd));
    rest.remove_prefix(std::min(lineEnd + 1, rest.size()));
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      refusal = lineRefusal(path, number, "sections are not used; write `database = ...` alone");
      return false;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      refusal = lineRefusal(path, number, "a setting is `key = value`, and this line has no `=`");
      return false;
    }
    const std::string_view key = trimmed(line.substr(0, equals));
    const std::string_view value = trimmed(line.substr(equals + 1));
    if (!sameLetters(key, "database")) {
      refusal = lineRefusal(path, number, "unknown setting; the one setting is `database`");
      return false;
    }
    if (read.database) {
      refusal = lineRefusal(path, number, "a second `database`; give the register's database once");
      return false;
    }
    if (value.empty()) {
      refusal = lineRefusal(path, number, "`database` needs an ODBC connection string");
      return false;
    }
    read.database = std::string(value);
    databaseLine = number;
  }

  if (read.database) {
    refusal = connectionStringRefusal(path, databaseLine, *read.database, bits);
    if (!refusal.empty()) return false;
  }
  settings = std::move(read);
  return true;
}

}  // namespace desk
