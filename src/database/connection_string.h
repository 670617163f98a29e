// The one reader of an ODBC connection string, for everything the programs
// decide from one: whether it holds a password, what may be reported of it,
// whether it names a driver by a file, and whether it asks for TLS. Two
// readers that disagree let a password past one of them, so there is no
// other.
//
// Grammar, as the driver manager and the PostgreSQL driver read it:
//
//   parts     separated by `;`; a part without `=` has no value and is kept
//             as it stands (both readers skip it)
//   key       the text before the part's first `=`, blanks (space, tab and
//             the other white space) trimmed, matched in any letter case
//   value     `{` right after the `=`: a braced value, up to the first `}`
//             that is not doubled, `}}` standing for one `}`; it may hold
//             `;`. Otherwise up to the next `;`, blanks trimmed.
//
// A brace that is never closed, text after a closing brace before the next
// `;`, or a brace after blanks (which both read as a character of an
// unbraced value) is a fault: the driver refuses such a string, while the driver
// manager reads the text after the brace as a part of its own. A reading
// with a fault is still made (the value up to the end, or the part skipped
// to its `;`), and the settings file refuses the string.
//
// A password is any value the driver would take as one: `PWD` and
// `Password`, and `password` inside a `pqopt` value (also written `D5`),
// which the PostgreSQL driver hands to libpq as its own options
// (`key = value` pairs between blanks, a value in single quotes, `\` before
// a quote or a backslash).
//
//   ConnectionString text("DSN=x;Pwd={a;b}");
//   text.fault()          // "" when well formed
//   text.holdsPassword()  // true
//   text.masked()         // "DSN=x;Pwd=***"
//   text.secrets()        // {"a;b", "{a;b}"}: what a message may not show
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desk {

class ConnectionString {
 public:
  struct Part {
    bool hasValue = false;  // false: a part without `=`
    std::string key;        // trimmed
    std::string writtenKey; // as written, blanks and all
    std::string value;      // as the driver takes it: braces gone, `}}` as `}`
    std::string rawValue;   // as written after the `=` (braces and all)
    std::string whole;      // the part as written, without its `;`
    bool faulty = false;    // the fault, if any, lies in this part
  };

  explicit ConnectionString(std::string_view text);

  const std::vector<Part>& parts() const { return parts_; }
  // Why the text is not a well-formed connection string; empty when it is.
  const std::string& fault() const { return fault_; }

  // The first part whose key is `key` (in any letter case), with a value.
  const Part* find(std::string_view key) const;

  bool holdsPassword() const { return !secrets().empty(); }
  // Every password the text gives, each as the driver takes it and as it
  // is written, for masking messages; none empty.
  std::vector<std::string> secrets() const;
  // The text with every password's value as `***` (a pqopt value that holds
  // one wholly, and a faulty part's value and all after it): what may be
  // reported.
  std::string masked() const;

  // The value of a `Driver` part that names a file rather than a driver
  // the driver manager lists: a path (`/` or `\`), or a library's name
  // (ending in .so or .dll, or with .so. in it), braces gone.
  std::optional<std::string> driverNamingAFile() const;
  // A part that makes the driver manager read or write a file of
  // connection settings (FILEDSN, SAVEFILE): its key.
  std::optional<std::string> fileOfSettings() const;

  // Whether the text chooses the TLS mode itself: SSLMode (also written
  // CA), or sslmode inside pqopt.
  bool setsSslMode() const;
  // Whether every server it names is reached without the network: a
  // socket folder (a name beginning with /), localhost, 127.x or ::1; or
  // no server named at all, which is the local socket. A DSN's own server
  // is the DSN's, and not looked at here.
  bool reachesOnlyThisComputer() const;

  // Whether a pqopt value (also written D5) gives libpq's option `key`.
  bool setsPqOption(std::string_view key) const;
  // The first pqopt part (also written D5); none when the text has none.
  const Part* pqoptPart() const;

  // Whether two keys are the same, in any letter case.
  static bool sameKey(std::string_view a, std::string_view b);

 private:
  struct Option {
    std::string key;
    std::string value;
  };
  // The options of a pqopt value; false (with what was read) when it does
  // not parse as libpq reads it.
  static bool readOptions(std::string_view text, std::vector<Option>& options);
  std::vector<Option> pqOptions(bool& faulty) const;

  std::vector<Part> parts_;
  std::string fault_;
  bool endsWithSemicolon_ = false;  // kept in masked()
};

}  // namespace desk
