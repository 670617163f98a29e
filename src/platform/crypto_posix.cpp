// The cryptography seam over OpenSSL's libcrypto.
#include "platform/crypto.h"

#include <algorithm>
#include <climits>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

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

bool secureRandomBytes(std::span<unsigned char> out) {
  std::fill(out.begin(), out.end(), 0);
  if (out.size() > INT_MAX) return false;
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) == 1) return true;
  std::fill(out.begin(), out.end(), 0);
  return false;
}

void wipeMemory(void* bytes, std::size_t count) { OPENSSL_cleanse(bytes, count); }

}  // namespace desk
