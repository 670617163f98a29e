// The password verifier: its layout, what it matches, the clear-text fields
// of earlier files, and a field built by hand from the scheme. Each digest
// takes a noticeable fraction of a second, so they are few.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "register/password_verifier.h"

namespace desk::testing {
namespace {

PasswordField fieldOf(std::string_view bytes) {
  PasswordField field{};
  std::copy(bytes.begin(), bytes.end(), field.begin());
  return field;
}

TEST(PasswordVerifier, HoldsMarkerSchemeAndAFreshSalt) {
  PasswordField first;
  PasswordField second;
  ASSERT_TRUE(makePasswordVerifier("secret\n", first));
  ASSERT_TRUE(makePasswordVerifier("secret\n", second));
  for (const PasswordField* field : {&first, &second}) {
    EXPECT_EQ((*field)[0], 0);
    EXPECT_EQ((*field)[1], 1);
  }
  EXPECT_FALSE(std::equal(first.begin() + 2, first.begin() + 10, second.begin() + 2)) << "same salt twice";
  EXPECT_NE(first, second);

  struct Typed {
    std::string line;
    bool matches;
  };
  const Typed typed[] = {{"secret\n", true}, {"secret", false}, {"secreT\n", false}};
  for (const Typed& t : typed) EXPECT_EQ(passwordMatches(first, t.line), t.matches) << t.line;
}

// The scheme, computed apart from the program's code: PBKDF2-HMAC-SHA256
// over the line with its break, 600,000 rounds, the first 10 bytes. The same
// field is what every platform's build must accept.
TEST(PasswordVerifier, MatchesAFieldBuiltWithTheSchemeDirectly) {
  const unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::string line = "open sesame\n";
  const unsigned char digest[10] = {0x56, 0xf7, 0x96, 0x7e, 0x8c, 0xbb, 0x76, 0x24, 0xa3, 0x66};
  PasswordField field{};
  field[1] = 1;
  std::copy(std::begin(salt), std::end(salt), field.begin() + 2);
  std::copy(std::begin(digest), std::end(digest), field.begin() + 10);
  EXPECT_TRUE(passwordMatches(field, line));
  field[19] ^= 1;
  EXPECT_FALSE(passwordMatches(field, line)) << "a digest one bit off";
}

// These fields have no digest to compute: no scheme, or clear text.
TEST(PasswordVerifier, UnknownSchemesMatchNothing) {
  PasswordField allZero{};
  PasswordField schemeTwo{};
  schemeTwo[1] = 2;
  for (const PasswordField* field : {&allZero, &schemeTwo}) {
    for (std::string_view line : {"", "\n", "secret\n"}) EXPECT_FALSE(passwordMatches(*field, line)) << line;
  }
}

TEST(PasswordVerifier, KindIsToldFromTheMarkerAndTheScheme) {
  PasswordField made;
  ASSERT_TRUE(makePasswordVerifier("secret\n", made));
  struct Case {
    const char* label;
    PasswordField field;
    PasswordFieldKind kind;
  };
  const Case cases[] = {
      {"made here", made, PasswordFieldKind::Verifier},
      {"marker and scheme only", fieldOf(std::string("\0\1", 2)), PasswordFieldKind::Verifier},
      {"all zeros", PasswordField{}, PasswordFieldKind::Empty},
      {"unknown scheme", fieldOf(std::string("\0\2secret", 8)), PasswordFieldKind::Empty},
      {"password line", fieldOf("secret\n"), PasswordFieldKind::ClearText},
      {"clear text without a NUL", fieldOf(std::string(20, 'x')), PasswordFieldKind::ClearText},
      {"first byte 1", fieldOf("\1"), PasswordFieldKind::ClearText},
  };
  for (const Case& c : cases) EXPECT_EQ(passwordFieldKind(c.field), c.kind) << c.label;
}

TEST(PasswordVerifier, ClearTextFieldMatchesItsTextExactly) {
  struct Case {
    std::string field;
    std::string typed;
    bool matches;
  };
  const std::string nineteen = "abcdefghijklmnopqrs";
  const std::string twentyX(20, 'x');
  const Case cases[] = {
      {"secret\n", "secret\n", true},
      {"secret\n", "secret", false},
      {"secret\n", "secret\nx", false},
      {"secret\n", "Secret\n", false},
      {"secret\n", "", false},
      {nineteen, nineteen, true},
      {nineteen, nineteen + "\n", false},
      {nineteen, nineteen.substr(0, 18) + "\n", false},
      // No NUL at all: its text is all 20 bytes, longer than any line a
      // 20-byte password field can take.
      {twentyX, std::string(19, 'x'), false},
      {twentyX, std::string(18, 'x') + "\n", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(passwordMatches(fieldOf(c.field), c.typed), c.matches) << "field " << c.field << " typed " << c.typed;
  }
}

}  // namespace
}  // namespace desk::testing
