// The login's match against a stored login from the older desk program,
// which kept what the console gave it: bytes in the console's input code
// page. A console in memory stands for one in code page 850 (É is 0x90,
// é is 0x82) and for one with no other form (POSIX, or no console).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "memory_console.h"
#include "register/password_verifier.h"
#include "screens/login.h"

namespace desk::testing {
namespace {

// Code page 850 for the few letters these cases type; any other character
// beyond ASCII has no form there.
class CodePage850Input : public MemoryInput {
 public:
  using MemoryInput::MemoryInput;
  std::optional<std::string> inConsoleCodePage(std::string_view text) const override {
    std::string bytes;
    for (std::size_t at = 0; at < text.size(); ++at) {
      const unsigned char c = static_cast<unsigned char>(text[at]);
      if (c < 0x80) {
        bytes += text[at];
      } else if (text.substr(at, 2) == "\xc3\x89") {
        bytes += '\x90';
        ++at;
      } else if (text.substr(at, 2) == "\xc3\xa9") {
        bytes += '\x82';
        ++at;
      } else {
        return std::nullopt;
      }
    }
    return bytes;
  }
};

CredentialHeader header(std::string_view username, std::string_view password) {
  CredentialHeader stored;
  std::copy(username.begin(), username.end(), stored.username.begin());
  std::copy(password.begin(), password.end(), stored.password.begin());
  return stored;
}

CredentialHeader withVerifier(std::string_view username, std::string_view passwordLine) {
  CredentialHeader stored = header(username, "");
  EXPECT_TRUE(makePasswordVerifier(passwordLine, stored.password));
  return stored;
}

TEST(LoginAdmits, AnOlderProgramsLoginInTheConsolesCodePageAdmitsWhereTheConsoleHasOne) {
  const std::string utf8 = "\xc3\x89mile\n";  // Émile, as the console hands it over
  const std::string cp850 = "\x90mile\n";      // as the older program stored it
  struct Case {
    const char* label;
    CredentialHeader stored;
    std::string username;
    std::string password;
    bool admittedAt850;
    bool admittedWithoutAnotherForm;
  };
  const Case cases[] = {
      {"stored as UTF-8", header(utf8, "pass1\n"), utf8, "pass1\n", true, true},
      {"stored in code page 850", header(cp850, "pass1\n"), utf8, "pass1\n", true, false},
      {"the password in code page 850 too", header(cp850, "caf\x82\n"), utf8, "caf\xc3\xa9\n", true, false},
      // A verifier of the older bytes, as import stores in a clear text's place.
      {"a verifier of the code page's bytes", withVerifier("admin\n", "caf\x82\n"), "admin\n", "caf\xc3\xa9\n", true,
       false},
      {"the wrong password", header(cp850, "pass1\n"), utf8, "pass2\n", false, false},
      {"a letter without a form there", header(cp850, "pass1\n"), "\xc5\x9amile\n", "pass1\n", false, false},
      {"stored in UTF-8, typed as bytes of 850", header(utf8, "pass1\n"), cp850, "pass1\n", false, false},
  };
  for (const Case& c : cases) {
    MemoryOutput screen;
    CodePage850Input at850(screen);
    MemoryInput withoutAnotherForm(screen);
    EXPECT_EQ(loginAdmits(Console(at850, screen), c.stored, c.username, c.password), c.admittedAt850) << c.label;
    EXPECT_EQ(loginAdmits(Console(withoutAnotherForm, screen), c.stored, c.username, c.password),
              c.admittedWithoutAnotherForm)
        << c.label;
  }
}

}  // namespace
}  // namespace desk::testing
