/*
 * Reads a small settings file whole into memory, then walks it line by line as string views into
 * that one buffer, so the buffer must outlive the walk. The first line that breaks the format ends
 * the reading with a refusal, and the connection string goes to the caller only after the last
 * check. That check comes after all the lines: a string that carries a password makes the file's
 * own permission bits matter.
 */
#include "store/desk_settings.h"

#include <algorithm>
#include <cctype>

#include "store/file_system.h"

namespace desk {
namespace {

constexpr std::size_t kLargestSettingsFile = 64 * 1024;

std::string_view trimmed(std::string_view text) {
  // Lines are split at the newline alone, so the carriage return counts as blank to let files with
  // CRLF line ends through.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool sameLetters(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has. The
  // casts keep bytes above 127 from reaching std::tolower as negative values, which is undefined.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// "lending-desk.ini line 3: <text>"
std::string lineRefusal(const std::string& path, std::size_t line, std::string_view text) {
  return path + " line " + std::to_string(line) + ": " + std::string(text);
}

bool readWholeFile(const std::string& path, std::string& contents, Status& status) {
  File file;
  status = File::open(path, File::Access::ReadOnly, file);
  if (!status.ok()) return false;
  // One byte more than the limit is asked for: a file of 65536 bytes gives 65536 and passes, while
  // any larger one gives 65537, which the caller refuses without reading the rest.
  contents.resize(kLargestSettingsFile + 1);
  std::size_t got = 0;
  status = file.readAt(0, contents.data(), contents.size(), got);
  if (status.ok()) status = file.close();
  if (!status.ok()) return false;
  contents.resize(got);
  return true;
}

}  // namespace

bool connectionStringHasPassword(std::string_view connection) {
  // Attributes are `key=value` pairs between semicolons; a value in braces
  // may hold semicolons of its own.
  while (!connection.empty()) {
    const std::size_t equals = connection.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view key = trimmed(connection.substr(0, equals));
    connection.remove_prefix(equals + 1);
    std::size_t valueEnd;
    if (!trimmed(connection).empty() && trimmed(connection).front() == '{') {
      const std::size_t close = connection.find('}');
      // The search for the semicolon starts at the closing brace: in `Driver={a;b};Pwd=x` the
      // value ends at index 5 of `{a;b};Pwd=x`, and the next pass starts at `Pwd=x`.
      valueEnd = close == std::string_view::npos ? connection.size() : connection.find(';', close);
    } else {
      valueEnd = connection.find(';');
    }
    if (valueEnd == std::string_view::npos) valueEnd = connection.size();
    const std::string_view value = trimmed(connection.substr(0, valueEnd));
    // An empty password does not end the search, since a later attribute may still hold one.
    if ((sameLetters(key, "pwd") || sameLetters(key, "password")) && !value.empty()) return true;
    connection.remove_prefix(std::min(valueEnd + 1, connection.size()));
  }
  return false;
}

bool readDeskSettings(const std::string& path, DeskSettings& settings, std::string& refusal) {
  settings = {};
  // Filled as the lines are read, and handed over only once all of them are
  // taken: a refused file gives no setting at all.
  DeskSettings read;
  std::string contents;
  Status status = Status::success();
  if (!readWholeFile(path, contents, status)) {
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
  for (std::size_t number = 1; !rest.empty(); ++number) {
    const std::size_t lineEnd = std::min(rest.find('\n'), rest.size());
    const std::string_view line = trimmed(rest.substr(0, lineEnd));
    // Clamped for a last line without a newline: lineEnd is then the whole size, and one more
    // would run past the end.
    rest.remove_prefix(std::min(lineEnd + 1, rest.size()));
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      refusal = lineRefusal(path, number, "sections are not used; write `database = ...` alone");
      return false;
    }
    // Only the first `=` divides the line, so `database = DSN=x` gives the value `DSN=x`.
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
  }

  if (read.database && connectionStringHasPassword(*read.database)) {
    unsigned bits = 0;
    status = permissionBitsOfName(path, bits);
    if (!status.ok()) {
      refusal = path + ": cannot be looked at: " + status.reasonInWords();
      return false;
    }
    // Any right for group or others refuses the file: 0640 leaves 040, while 0600 leaves 0.
    if ((bits & 077u) != 0) {
      refusal = path +
                ": holds a database password but others may read it; keep the password in a DSN or "
                "the driver's password file, or make the file readable by its owner alone";
      return false;
    }
  }
  settings = std::move(read);
  return true;
}

}  // namespace desk
