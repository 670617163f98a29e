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

// The libpq options that the desk adds to a connection string's pqopt.
const std::string kLinkBounds =
    "keepalives=1 keepalives_idle=10 keepalives_interval=5 keepalives_count=2 tcp_user_timeout=20000";

// A server across the network gets TLS unless the string chooses a mode.
TEST(ConnectionString, TheDeskAsksForTlsToAServerAcrossTheNetwork) {
  const std::string driver = "Driver={PostgreSQL Unicode};";
  const std::string bounds = ";pqopt={" + kLinkBounds + "}";
  const std::pair<std::string, std::string> cases[] = {
      {driver + "Server=db.example;Database=library", ";Protocol=7.4-1;SSLMode=require" + bounds},
      {driver + "Server=10.0.0.2;", "Protocol=7.4-1;SSLMode=require" + bounds},
      {driver + "Server=localhost,db.example", ";Protocol=7.4-1;SSLMode=require" + bounds},
      {driver + "Servername=db.example", ";Protocol=7.4-1;SSLMode=require" + bounds},
      {driver + "Server=/run/postgresql", ";Protocol=7.4-1" + bounds},
      {driver + "Server=localhost", ";Protocol=7.4-1" + bounds},
      {driver + "Server=LocalHost", ";Protocol=7.4-1" + bounds},
      {driver + "Server=127.0.0.1", ";Protocol=7.4-1" + bounds},
      {driver + "Server=127.10.0.9", ";Protocol=7.4-1" + bounds},
      {driver + "Server=::1", ";Protocol=7.4-1" + bounds},
      {driver + "Database=library", ";Protocol=7.4-1" + bounds},
      {driver + "Server=db.example;SSLMode=verify-full", ";Protocol=7.4-1" + bounds},
      {driver + "Server=db.example;sslmode=disable", ";Protocol=7.4-1" + bounds},
      {"DSN=library", ";Protocol=7.4-1"},
  };
  for (const auto& [given, added] : cases) EXPECT_EQ(connectionStringForTheDesk(given), given + added) << given;
  // A pqopt's own host and TLS mode count as the string's.
  const std::string hostInPqopt = connectionStringForTheDesk(driver + "pqopt={host=db.example}");
  EXPECT_EQ(ConnectionString(hostInPqopt).find("SSLMode")->value, "require") << hostInPqopt;
  const std::string modeInPqopt = connectionStringForTheDesk(driver + "Server=db.example;pqopt={sslmode=verify-ca}");
  EXPECT_EQ(ConnectionString(modeInPqopt).find("SSLMode"), nullptr) << modeInPqopt;
}

// The bounds on a link that stops answering go into the string's pqopt,
// each that it does not give itself, where the driver hands them to libpq;
// what the string gives is kept as written, a password and a doubled brace
// among it. A DSN without a pqopt in the string keeps its own.
TEST(ConnectionString, TheDeskBoundsALinkThatStopsAnsweringWhereTheStringDoesNot) {
  const std::string server = "Driver={PostgreSQL Unicode};Server=/run/postgresql;";
  const std::string after = ";Protocol=7.4-1";
  const std::pair<std::string, std::string> cases[] = {
      {server + "pqopt={sslmode=disable}", server + "pqopt={sslmode=disable " + kLinkBounds + "}" + after},
      {server + "D5={sslmode=disable};Uid=desk",
       server + "D5={sslmode=disable " + kLinkBounds + "};Uid=desk" + after},
      {server + "pqopt={keepalives_idle=60 tcp_user_timeout=0}",
       server + "pqopt={keepalives_idle=60 tcp_user_timeout=0 keepalives=1 keepalives_interval=5 keepalives_count=2}" +
           after},
      {server + "pqopt={password='a}}b;c'}", server + "pqopt={password='a}}b;c' " + kLinkBounds + "}" + after},
      {server + "pqopt={" + kLinkBounds + "}", server + "pqopt={" + kLinkBounds + "}" + after},
      {"DSN=library;pqopt={sslmode=verify-full}",
       "DSN=library;pqopt={sslmode=verify-full " + kLinkBounds + "}" + after},
      {"DSN=library", "DSN=library" + after},
  };
  for (const auto& [given, made] : cases) {
    const std::string desk = connectionStringForTheDesk(given);
    EXPECT_EQ(desk, made) << given;
    EXPECT_EQ(ConnectionString(desk).fault(), "") << desk;
  }
  EXPECT_TRUE(ConnectionString(server + "pqopt={password='a}}b' keepalives=0}").setsPqOption("KEEPALIVES"));
  EXPECT_FALSE(ConnectionString(server + "keepalives=1").setsPqOption("keepalives"));
}

}  // namespace
}  // namespace desk::testing
