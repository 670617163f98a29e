// The cryptography seam over OpenSSL's libcrypto, and the kernel's random
// generator.
#include "platform/crypto.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <sys/random.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace desk {

bool pbkdf2HmacSha256(std::string_view password, std::span<const unsigned char> salt, unsigned rounds,
                      std::span<unsigned char> out) {
  std::fill(out.begin(), out.end(), 0);
  // OpenSSL takes every length and the round count as an int.
  if (password.size() > INT_MAX || salt.size() > INT_MAX || out.size() > INT_MAX || rounds == 0 ||
      rounds > INT_MAX) {
    return false;
  }
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(rounds), EVP_sha256(),
                        static_cast<int>(out.size()), out.data()) == 1) {
    return true;
  }
  OPENSSL_cleanse(out.data(), out.size());
  return false;
}

// Straight from the kernel (getrandom, which blocks only until the
// generator was first seeded at boot): the first RAND_bytes of a process
// sets up OpenSSL's own generator, about a millisecond, which a desk would
// pay for each change's key.
bool secureRandomBytes(std::span<unsigned char> out) {
  std::fill(out.begin(), out.end(), 0);
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      wipeMemory(out.data(), out.size());
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

void wipeMemory(void* bytes, std::size_t count) { OPENSSL_cleanse(bytes, count); }

}  // namespace desk
