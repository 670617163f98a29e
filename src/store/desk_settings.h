// lending-desk.ini: the one file beside the data file that a desk reads,
// and the one way to give it a setting (it takes no command line and reads
// no environment).
//
// Format: UTF-8 text, one setting per line, `key = value`, blanks around
// either ignored; empty lines, and lines whose first non-blank character is
// `#` or `;`, are comments. Keys are matched without regard to letter case.
// The one key is
//
//   database = <ODBC connection string>
//
// which keeps the register in that database instead of the data file.
//
// The file is read strictly: an unknown key, a second `database`, a line
// without `=`, an empty value, a section header, a NUL byte, a file over
// 64 KiB or one that cannot be read is refused with a message naming the
// line, never taken for no setting. A connection string that holds a
// password (`Pwd=` or `Password=`) is refused unless the file is readable by
// its owner alone (POSIX; Windows keeps rights in access lists, which are
// not looked at): the password belongs in a DSN or the driver's own
// password file instead.
//
// Calling sequence, once at start-up before the register is opened:
//
//   DeskSettings settings;
//   std::string refusal;
//   if (!readDeskSettings(kDeskSettingsFile, settings, refusal)) ...  // report, exit status 2
//   if (settings.database) ... a database register ... else ... the data file ...
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace desk {

inline constexpr char kDeskSettingsFile[] = "lending-desk.ini";

struct DeskSettings {
  std::optional<std::string> database;  // the connection string, when one is given
};

// Reads the file at `path` into `settings`. No file under the name is no
// setting (true, and `settings` stays empty). False with `refusal` (one line,
// naming the file and the line) for anything the format above does not allow.
bool readDeskSettings(const std::string& path, DeskSettings& settings, std::string& refusal);

// Whether an ODBC connection string gives a password (a `Pwd` or `Password`
// attribute, in any letter case, with a value).
bool connectionStringHasPassword(std::string_view connection);

}  // namespace desk
