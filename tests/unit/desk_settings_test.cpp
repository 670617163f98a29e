// lending-desk.ini, read strictly: every refusal names its line, and no
// refusal is ever taken for "no setting".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "database/desk_settings.h"
#include "temp_folder.h"

namespace desk::testing {
namespace {

// Puts a settings file's bytes, permission bits and owner in place under a temporary folder, then
// checks what readDeskSettings makes of them. Three results are told apart: true with a database
// (a setting was read), true without one (no file stands there), and false with a refusal text and
// no database. The parameterized test takes the parsing cases from a table, and the plain tests
// below it cover what the file's text alone cannot set up: a missing file, a folder under the
// name, and the bits and owner of a POSIX file. Permissions are changed after the write and before
// the read, since the reader judges the file as it then stands.
struct SettingsCase {
  const char* label;
  std::string text;
  const char* database;  // the connection string read, or nullptr for a refusal
  const char* refusal;   // what the refusal says after the file's name
};

// Empty on purpose: a case carries all its data, and the temporary folder is made in the test
// body, so no case sees another's file.
class DeskSettingsFile : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(DeskSettingsFile, IsReadOrRefusedByItsLine) {
  const SettingsCase& c = GetParam();
  TempFolder folder;
  // The span carries the string's own length, so a NUL inside the text reaches the file instead of
  // ending it early.
  const std::string path = folder.write("lending-desk.ini", std::span(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size()));
  // Owner-only bits (0600), whatever the file was created with; without them
  // PasswordInAnOwnerOnlyFile could be refused for its readers, not judged on its text.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  DeskSettings settings;
  std::string refusal;
  const bool read = readDeskSettings(path, settings, refusal);
  // A case sets exactly one of database and refusal, and the null one picks the branch.
  if (c.database) {
    ASSERT_TRUE(read) << refusal;
    // Must stop the test here, because the next line dereferences the optional.
    ASSERT_TRUE(settings.database);
    EXPECT_EQ(*settings.database, c.database);
  } else {
    EXPECT_FALSE(read);
    EXPECT_FALSE(settings.database);
    EXPECT_EQ(refusal, path + c.refusal);
  }
}

// Some texts depend on how they are spelled. The literal breaks off after \xBF where `database`
// follows, since a hex escape would swallow the hex digits d, a, b, a. NulByte gives its length,
// 16 characters + NUL + line break = 18, or the string would end at the NUL. TooLarge is 65537
// `#`s, one byte over the limit and otherwise a plain comment. The labels become test names, so
// they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeskSettingsFile,
    ::testing::Values(
        SettingsCase{"OneLine", "database = DSN=library\n", "DSN=library", nullptr},
        SettingsCase{"CommentsBlanksAndCrLf",
                     "# the register\r\n\r\n  ; kept in town\r\n\tDATABASE\t=  Driver={PostgreSQL Unicode};Server=db  \r\n",
                     "Driver={PostgreSQL Unicode};Server=db", nullptr},
        SettingsCase{"NoFinalLineBreak", "database=DSN=x", "DSN=x", nullptr},
        SettingsCase{"PasswordInAnOwnerOnlyFile", "database = DSN=x;PWD=secret\n", "DSN=x;PWD=secret", nullptr},
        // As an editor that marks its UTF-8 saves it; the mark is taken only
        // where such an editor puts it.
        SettingsCase{"ByteOrderMark", "\xEF\xBB\xBF" "database = DSN=x\r\n", "DSN=x", nullptr},
        SettingsCase{"ByteOrderMarkBeforeAComment", "\xEF\xBB\xBF# the register\ndatabase = DSN=x\n", "DSN=x",
                     nullptr},
        SettingsCase{"ByteOrderMarkOnLineTwo", "# the register\n\xEF\xBB\xBF" "database = DSN=x\n", nullptr,
                     " line 2: unknown setting; the one setting is `database`"},
        SettingsCase{"TwoByteOrderMarks", "\xEF\xBB\xBF\xEF\xBB\xBF" "database = DSN=x\n", nullptr,
                     " line 1: unknown setting; the one setting is `database`"},
        SettingsCase{"UnknownKey", "database = DSN=x\nfile = other.bin\n", nullptr,
                     " line 2: unknown setting; the one setting is `database`"},
        SettingsCase{"SecondDatabase", "database = DSN=a\n# again\ndatabase = DSN=b\n", nullptr,
                     " line 3: a second `database`; give the register's database once"},
        SettingsCase{"NoEquals", "database\n", nullptr, " line 1: a setting is `key = value`, and this line has no `=`"},
        SettingsCase{"EmptyValue", "database =  \n", nullptr, " line 1: `database` needs an ODBC connection string"},
        SettingsCase{"Section", "[desk]\ndatabase = DSN=x\n", nullptr,
                     " line 1: sections are not used; write `database = ...` alone"},
        SettingsCase{"NulByte", std::string("database = DSN=x\0\n", 18), nullptr,
                     ": holds a NUL byte, so it is no text file"},
        SettingsCase{"TooLarge", std::string(64 * 1024 + 1, '#'), nullptr,
                     ": larger than 64 KiB, which no settings file is"},
        SettingsCase{"DriverNamedByItsFile", "# the register\ndatabase = Driver=/tmp/evil.so;Server=db\n", nullptr,
                     " line 2: `Driver` names a file, not a driver; give the driver's name as the driver manager "
                     "lists it, or a DSN"},
        SettingsCase{"DriverLibraryName", "database = Driver={EVIL.DLL}\n", nullptr,
                     " line 1: `Driver` names a file, not a driver; give the driver's name as the driver manager "
                     "lists it, or a DSN"},
        SettingsCase{"FileDsn", "database = FILEDSN=/tmp/x.dsn\n", nullptr,
                     " line 1: `FILEDSN` names a file of connection settings; use a DSN instead"},
        SettingsCase{"ConnectionStringFault", "database = DSN=x;Pwd={abc\n", nullptr,
                     " line 1: the connection string does not parse: the brace of Pwd's value is never closed"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DeskSettings, NoFileIsNoSetting) {
  TempFolder folder;
  DeskSettings settings;
  std::string refusal;
  // A missing file counts as a successful read; the empty optional in the next check is what tells
  // the caller that no database was named.
  EXPECT_TRUE(readDeskSettings(folder.pathOf("lending-desk.ini"), settings, refusal));
  EXPECT_FALSE(settings.database);
}

TEST(DeskSettings, AFolderUnderTheNameIsRefusedNotIgnored) {
  TempFolder folder;
  std::filesystem::create_directory(folder.path() / "lending-desk.ini");
  DeskSettings settings;
  std::string refusal;
  EXPECT_FALSE(readDeskSettings(folder.pathOf("lending-desk.ini"), settings, refusal));
  EXPECT_EQ(refusal, folder.pathOf("lending-desk.ini") + ": cannot be read: it is a folder, not a regular file");
}

#ifndef _WIN32
TEST(DeskSettings, APasswordInAFileOthersMayReadIsRefused) {
  TempFolder folder;
  // The password is braced because it contains a `;`, which would otherwise end the value at `s`.
  const std::string text = "database = Driver={PostgreSQL Unicode};Uid=desk;Password={s;cret}\n";
  const std::string path =
      folder.write("lending-desk.ini", std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
  // Mode 0640: the group's read bit alone, with none for others, is enough for a refusal.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read);
  DeskSettings settings;
  std::string refusal;
  EXPECT_FALSE(readDeskSettings(path, settings, refusal));
  EXPECT_NE(refusal.find("holds a database password but others may read it"), std::string::npos) << refusal;
}
#endif

#ifndef _WIN32
// Each way the driver takes a password counts as one in a file others may
// read; `}}` is a brace inside a value, so the last case holds none.
TEST(DeskSettings, EveryPasswordSpellingInAFileOthersMayReadIsRefused) {
  // The bool says whether the read is refused; the file's bits are the same for all five strings,
  // so only the password found makes the difference.
  const std::pair<const char*, bool> cases[] = {
      {"DSN=x;junk;PWD=deskpw", true},
      {"DSN=x;pqopt={password=deskpw}", true},
      {"DSN=x;\tPWD=deskpw", true},
      {"DSN=x;Password={desk;pw}", true},
      {"DSN=x;Driver={a}}; Pwd=y}", false},
  };
  for (const auto& [connection, refused] : cases) {
    SCOPED_TRACE(connection);
    TempFolder folder;
    const std::string text = std::string("database = ") + connection + "\n";
    const std::string path =
        folder.write("lending-desk.ini", std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    DeskSettings settings;
    std::string refusal;
    // For the last string this expects true at mode 0644: a file that others may read is accepted
    // as long as it holds no password.
    EXPECT_EQ(readDeskSettings(path, settings, refusal), !refused) << refusal;
    if (refused) {
      EXPECT_EQ(refusal, path + ": holds a database password but others may read it; keep the password in a DSN or "
                                "the driver's password file, or make the file readable by its owner alone");
    }
  }
}

// A file that another account could have written is not read at all: its
// owner must be this account or root, and no other account may write it.
TEST(DeskSettings, AFileAnotherAccountCouldWriteIsRefused) {
  struct Case {
    const char* label;
    // Given to chmod as it stands, in octal; 0620 and 0646 each add one foreign write bit, for the
    // group and for others.
    unsigned mode;
    bool otherOwner;
    const char* refusal;
  };
  const Case cases[] = {
      {"GroupMayWrite", 0620, false, ": other accounts may write it; make it writable by its owner alone"},
      {"OthersMayWrite", 0646, false, ": other accounts may write it; make it writable by its owner alone"},
      {"AnotherAccountsFile", 0644, true,
       ": belongs to another account; only a settings file of this account's or root's is read"},
      {"OwnersAloneAndReadable", 0644, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Without root this case is passed over silently, and the remaining ones still run.
    if (c.otherOwner && ::geteuid() != 0) continue;  // only root may give a file away
    TempFolder folder;
    // Holds no password, so the readable modes 0644 and 0646 cannot trigger the password refusal
    // and only the writer and owner rules are at work.
    const std::string text = "database = DSN=library\n";
    const std::string path =
        folder.write("lending-desk.ini", std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
    // chmod sets the bits exactly, whereas a mode given at creation would be cut down by the
    // umask.
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    if (c.otherOwner) {
      // 65534 is neither root nor, as the test runs as root here, this account; the group id of -1
      // leaves the group unchanged. With mode 0644 the owner is then the only ground for refusal.
      ASSERT_EQ(::chown(path.c_str(), 65534, static_cast<gid_t>(-1)), 0);
    }
    DeskSettings settings;
    std::string refusal;
    const bool read = readDeskSettings(path, settings, refusal);
    // A null refusal marks the accepted case, the control that shows 0644 under the account's own
    // name is still read.
    if (c.refusal) {
      EXPECT_FALSE(read);
      EXPECT_FALSE(settings.database);
      EXPECT_EQ(refusal, path + c.refusal);
    } else {
      EXPECT_TRUE(read) << refusal;
    }
  }
}
#endif

}  // namespace
}  // namespace desk::testing
