// lending-desk.ini: the one file beside the data file that a desk reads,
// and the one way to give it a setting (it takes no command line and reads
// no environment).
//
// Format: UTF-8 text (a byte-order mark at its very start is ignored), one
// setting per line, `key = value`, blanks around either ignored; empty lines, and lines whose first non-blank character is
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
// line, never taken for no setting.
//
// Another account must not be able to choose the settings, since a
// connection string may name any library as its driver, which the driver
// manager loads into this process. So (POSIX) the file is read only when
// this process's effective user or root owns it and neither its group nor
// others may write it, as judged on the file opened; and in both builds a
// connection string that does not parse, a `Driver` that names a file (a
// path, or a library's file name) and a FILEDSN or SAVEFILE are refused. A
// connection string that holds a password (database/connection_string.h
// says which values are one) is refused unless the file is readable by its
// owner alone (POSIX; Windows keeps rights in access lists, which are not
// looked at): the password belongs in a DSN or the driver's own password
// file instead.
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

namespace desk {

inline constexpr char kDeskSettingsFile[] = "lending-desk.ini";

struct DeskSettings {
  std::optional<std::string> database;  // the connection string, when one is given
};

// Reads the file at `path` into `settings`. No file under the name is no
// setting (true, and `settings` stays empty). False with `refusal` (one line,
// naming the file and the line) for anything the format above does not allow.
bool readDeskSettings(const std::string& path, DeskSettings& settings, std::string& refusal);

}  // namespace desk
