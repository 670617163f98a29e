// The cryptography seam against published answers, so that every platform's
// implementation gives the very bytes that the others give.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto.h"

namespace desk::testing {
namespace {

std::vector<unsigned char> bytesOfHex(std::string_view hex) {
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

struct DigestCase {
  const char* label;
  std::string_view password;
  std::string_view salt;
  unsigned rounds;
  std::string_view derivedHex;
};

// PBKDF2-HMAC-SHA256 vectors published with the scrypt key derivation
// function. The password verifier's own parameters are checked through the
// verifier (password_verifier_test.cpp).
const DigestCase kDigestCases[] = {
    {"OneRound", "passwd", "salt", 1,
     "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
     "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
    {"ManyRounds", "Password", "NaCl", 80000,
     "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
     "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
};

TEST(Pbkdf2HmacSha256, GivesThePublishedBytes) {
  for (const DigestCase& c : kDigestCases) {
    const std::vector<unsigned char> expected = bytesOfHex(c.derivedHex);
    std::vector<unsigned char> derived(expected.size(), 0xAA);
    const std::vector<unsigned char> salt(c.salt.begin(), c.salt.end());
    ASSERT_TRUE(pbkdf2HmacSha256(c.password, salt, c.rounds, derived)) << c.label;
    EXPECT_EQ(derived, expected) << c.label;
  }
}

TEST(SecureRandomBytes, FillsEachCallAfresh) {
  std::vector<unsigned char> first(32, 0);
  std::vector<unsigned char> second(32, 0);
  ASSERT_TRUE(secureRandomBytes(first));
  ASSERT_TRUE(secureRandomBytes(second));
  EXPECT_NE(first, std::vector<unsigned char>(32, 0));
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace desk::testing
