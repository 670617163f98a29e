/*
 * Turns a password line into a salted PBKDF2 digest packed in one field, and checks typed lines
 * against such a field. Byte 0 decides how a field is read: a new verifier keeps it zero, while a
 * non-zero one marks clear text. Matching picks its comparison from that.
 */
#include "store/password_verifier.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace desk {
namespace {

// Changing these offsets makes stored verifiers unreadable.
constexpr std::size_t kSchemeAt = 1;
constexpr std::size_t kSaltAt = 2;
constexpr std::size_t kDigestAt = kSaltAt + kSaltSize;
static_assert(kDigestAt + kDigestSize == kPasswordSize);

bool digest(std::string_view passwordLine, const unsigned char* salt, unsigned char* out) {
  return PKCS5_PBKDF2_HMAC(passwordLine.data(), static_cast<int>(passwordLine.size()), salt,
                           static_cast<int>(kSaltSize), static_cast<int>(kDigestRounds), EVP_sha256(),
                           static_cast<int>(kDigestSize), out) == 1;
}

}  // namespace

// Built in a local copy, so a failed salt or digest leaves `out` all zeros, never half made.
bool makePasswordVerifier(std::string_view passwordLine, PasswordField& out) {
  out.fill(0);
  PasswordField made{};
  made[kSchemeAt] = kVerifierScheme;
  if (RAND_bytes(&made[kSaltAt], static_cast<int>(kSaltSize)) != 1 ||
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
    // Lengths are compared first, so the comparison never reads past the typed line.
    return length == typedLine.size() && CRYPTO_memcmp(stored.data(), typedLine.data(), length) == 0;
  }
  if (kind == PasswordFieldKind::Empty) return false;
  unsigned char computed[kDigestSize];
  // Only the stored salt can reproduce the stored digest.
  if (!digest(typedLine, &stored[kSaltAt], computed)) return false;
  bool same = CRYPTO_memcmp(computed, &stored[kDigestAt], kDigestSize) == 0;
  wipeSecret(computed, sizeof computed);
  return same;
}

// A plain memset could be optimised away on memory not read again.
void wipeSecret(void* bytes, std::size_t count) { OPENSSL_cleanse(bytes, count); }

}  // namespace desk
