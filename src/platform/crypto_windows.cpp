// The cryptography seam over the system's BCrypt library.
#include "platform/crypto.h"

#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <climits>

namespace desk {
namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

bool pbkdf2HmacSha256(std::string_view password, std::span<const unsigned char> salt, unsigned rounds,
                      std::span<unsigned char> out) {
  std::fill(out.begin(), out.end(), 0);
  // BCrypt takes every length as a 32-bit ULONG.
  if (password.size() > ULONG_MAX || salt.size() > ULONG_MAX || out.size() > ULONG_MAX || rounds == 0) return false;
  BCRYPT_ALG_HANDLE hmacSha256 = nullptr;
  if (!succeeded(BCryptOpenAlgorithmProvider(&hmacSha256, BCRYPT_SHA256_ALGORITHM, nullptr,
                                             BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
    return false;
  }
  // BCrypt's prototype is not const-correct; it reads the password and salt only.
  auto* passwordBytes = reinterpret_cast<PUCHAR>(const_cast<char*>(password.data()));
  auto* saltBytes = const_cast<PUCHAR>(salt.data());
  bool derived = succeeded(BCryptDeriveKeyPBKDF2(hmacSha256, passwordBytes, static_cast<ULONG>(password.size()),
                                                 saltBytes, static_cast<ULONG>(salt.size()), rounds, out.data(),
                                                 static_cast<ULONG>(out.size()), 0));
  BCryptCloseAlgorithmProvider(hmacSha256, 0);
  if (!derived) wipeMemory(out.data(), out.size());
  return derived;
}

bool secureRandomBytes(std::span<unsigned char> out) {
  std::fill(out.begin(), out.end(), 0);
  if (out.size() > ULONG_MAX) return false;
  if (succeeded(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return true;
  }
  std::fill(out.begin(), out.end(), 0);
  return false;
}

void wipeMemory(void* bytes, std::size_t count) { SecureZeroMemory(bytes, count); }

}  // namespace desk
