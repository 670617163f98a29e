#include "register/password_verifier.h"

#include <span>

#include "platform/crypto.h"

namespace desk {
namespace {

constexpr std::size_t kSchemeAt = 1;
constexpr std::size_t kSaltAt = 2;
constexpr std::size_t kDigestAt = kSaltAt + kSaltSize;
static_assert(kDigestAt + kDigestSize == kPasswordSize);

bool digest(std::string_view passwordLine, const unsigned char* salt, unsigned char* out) {
  return pbkdf2HmacSha256(passwordLine, std::span<const unsigned char>(salt, kSaltSize), kDigestRounds,
                          std::span<unsigned char>(out, kDigestSize));
}

// Whether the first `count` bytes are equal, looking at every one of them
// whatever the first difference, so that the time taken tells nothing.
bool equalInConstantTime(const unsigned char* a, const unsigned char* b, std::size_t count) {
  unsigned char differences = 0;
  for (std::size_t i = 0; i < count; ++i) differences |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differences == 0;
}

}  // namespace

bool makePasswordVerifier(std::string_view passwordLine, PasswordField& out) {
  out.fill(0);
  PasswordField made{};
  made[kSchemeAt] = kVerifierScheme;
  if (!secureRandomBytes(std::span<unsigned char>(&made[kSaltAt], kSaltSize)) ||
      !digest(passwordLine, &made[kSaltAt], &made[kDigestAt])) {
    return false;
  }
  out = made;
  return true;
}

PasswordFieldKind passwordFieldKind(const PasswordField& stored) {
  if (stored[0] != 0) return PasswordFieldKind::ClearText;
  return stored[kSchemeAt] == kVerifierScheme ? PasswordFieldKind::Verifier : PasswordFieldKind::Empty;
}

bool passwordMatches(const PasswordField& stored, std::string_view typedLine) {
  const PasswordFieldKind kind = passwordFieldKind(stored);
  if (kind == PasswordFieldKind::ClearText) {
    // A clear-text password from an earlier file: its text up to the first
    // NUL, or the whole field when it has none.
    std::size_t length = 0;
    while (length < stored.size() && stored[length] != 0) ++length;
    return length == typedLine.size() &&
           equalInConstantTime(stored.data(), reinterpret_cast<const unsigned char*>(typedLine.data()), length);
  }
  if (kind == PasswordFieldKind::Empty) return false;
  unsigned char computed[kDigestSize];
  if (!digest(typedLine, &stored[kSaltAt], computed)) return false;
  bool same = equalInConstantTime(computed, &stored[kDigestAt], kDigestSize);
  wipeSecret(computed, sizeof computed);
  return same;
}

void wipeSecret(void* bytes, std::size_t count) { wipeMemory(bytes, count); }

}  // namespace desk
