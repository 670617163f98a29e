// The one reader of connection strings: what it takes for a password, what
// it lets be reported, the drivers it refuses and the TLS it adds, each
// case read as the driver manager and the PostgreSQL driver read it.
#include <gtest/gtest.h>

#include <string>

#include "database/connection_string.h"
#include "database/database_register.h"

namespace desk::testing {
namespace {

struct PasswordCase {
  const char* text;
  bool holdsPassword;
  const char* masked;
  bool faulty;
};

TEST(ConnectionString, FindsEveryPasswordAndMasksIt) {
  const PasswordCase cases[] = {
      {"DSN=library", false, "DSN=library", false},
      {"DSN=library;PWD=x", true, "DSN=library;PWD=***", false},
      // A part without `=` is skipped by both readers, not joined to the next.
      {"DSN=x;junk;PWD=deskpw", true, "DSN=x;junk;PWD=***", false},
      // libpq's own options, inside the PostgreSQL driver's pqopt.
      {"DSN=x;pqopt={password=deskpw}", true, "DSN=x;pqopt=***", false},
      {"DSN=x;D5={host=db password='a b\\'c'}", true, "DSN=x;D5=***", false},
      {"DSN=x;pqopt={sslmode=verify-full}", false, "DSN=x;pqopt={sslmode=verify-full}", false},
      // Keys are trimmed of every blank, tabs too.
      {"DSN=x;\tPWD=deskpw", true, "DSN=x;\tPWD=***", false},
      {"DSN=x; Password = deskpw ;Uid=desk", true, "DSN=x; Password =***;Uid=desk", false},
      // `}}` is a brace inside the braced value, so no Pwd stands here.
      {"DSN=x;Driver={a}}; Pwd=y}", false, "DSN=x;Driver={a}}; Pwd=y}", false},
      {"DSN=x;Password={p}}w;d};Uid=u", true, "DSN=x;Password=***;Uid=u", false},
      {"Driver={x;pwd=y};Server=db", false, "Driver={x;pwd=y};Server=db", false},
      {"DSN=library;Pwd=", false, "DSN=library;Pwd=***", false},
      {"DSN=library;PwdFile=x", false, "DSN=library;PwdFile=x", false},
      {"DSN=x;", false, "DSN=x;", false},
      // Faults: the driver refuses them, the driver manager reads them
      // otherwise; nothing from the fault on is shown.
      {"DSN=x;Pwd={abc", true, "DSN=x;Pwd=***", true},
      {"Driver={a}b;Pwd=x", true, "Driver=***;***", true},
      {"DSN=x;password = {a;b}", true, "DSN=x;password =***;***", true},
      {"DSN=x;pqopt={password}", true, "DSN=x;pqopt=***", true},  // unreadable options count as one
  };
  for (const PasswordCase& c : cases) {
    SCOPED_TRACE(c.text);
    const ConnectionString parsed(c.text);
    EXPECT_EQ(parsed.holdsPassword(), c.holdsPassword);
    EXPECT_EQ(parsed.masked(), c.masked);
    EXPECT_EQ(!parsed.fault().empty(), c.faulty) << parsed.fault();
  }
}

// What a driver's message may not show: each password as the driver takes
// it and as it is written, the longest first.
TEST(ConnectionString, SecretsAreThePasswordsInEachForm) {
  EXPECT_EQ(ConnectionString("DSN=x;Password={p}}w;d}").secrets(), (std::vector<std::string>{"{p}}w;d}", "p}w;d"}));
  EXPECT_EQ(ConnectionString("DSN=x;pqopt={password='a b'}").secrets(),
            (std::vector<std::string>{"{password='a b'}", "password='a b'", "a b"}));
  EXPECT_EQ(ConnectionString("DSN=x;Uid=desk").secrets(), std::vector<std::string>{});
}

TEST(ConnectionString, ADriverNamedByItsFileIsFound) {
  const std::pair<const char*, bool> cases[] = {
      {"Driver=/tmp/evil.so;Server=db", true},
      {"Driver={C:\\drivers\\evil.dll}", true},
      {"DRIVER = evil.SO", true},
      {"driver={libevil.so.2}", true},
      {"Driver=evil.Dll", true},
      {"Driver=./evil", true},
      {"Driver={PostgreSQL Unicode};Server=db", false},
      {"Driver={PostgreSQL Unicode(x64)}", false},
      {"DSN=library", false},
  };
  for (const auto& [text, names] : cases) EXPECT_EQ(ConnectionString(text).driverNamingAFile().has_value(), names) << text;
  EXPECT_EQ(ConnectionString("FileDSN=/tmp/x.dsn").fileOfSettings(), "FileDSN");
  EXPECT_EQ(ConnectionString("DSN=x;SAVEFILE=x.dsn").fileOfSettings(), "SAVEFILE");
  EXPECT_FALSE(ConnectionString("DSN=x").fileOfSettings());
}

// A server across the network gets TLS unless the string chooses a mode.
TEST(ConnectionString, TheDeskAsksForTlsToAServerAcrossTheNetwork) {
  const std::string driver = "Driver={PostgreSQL Unicode};";
  const std::pair<std::string, std::string> cases[] = {
      {driver + "Server=db.example;Database=library", ";Protocol=7.4-1;SSLMode=require"},
      {driver + "Server=10.0.0.2;", "Protocol=7.4-1;SSLMode=require"},
      {driver + "Server=localhost,db.example", ";Protocol=7.4-1;SSLMode=require"},
      {driver + "pqopt={host=db.example}", ";Protocol=7.4-1;SSLMode=require"},
      {driver + "Servername=db.example", ";Protocol=7.4-1;SSLMode=require"},
      {driver + "Server=/run/postgresql", ";Protocol=7.4-1"},
      {driver + "Server=localhost", ";Protocol=7.4-1"},
      {driver + "Server=LocalHost", ";Protocol=7.4-1"},
      {driver + "Server=127.0.0.1", ";Protocol=7.4-1"},
      {driver + "Server=127.10.0.9", ";Protocol=7.4-1"},
      {driver + "Server=::1", ";Protocol=7.4-1"},
      {driver + "Database=library", ";Protocol=7.4-1"},
      {driver + "Server=db.example;SSLMode=verify-full", ";Protocol=7.4-1"},
      {driver + "Server=db.example;sslmode=disable", ";Protocol=7.4-1"},
      {driver + "Server=db.example;pqopt={sslmode=verify-ca}", ";Protocol=7.4-1"},
      {"DSN=library", ";Protocol=7.4-1"},
  };
  for (const auto& [given, added] : cases) EXPECT_EQ(connectionStringForTheDesk(given), given + added) << given;
}

}  // namespace
}  // namespace desk::testing
