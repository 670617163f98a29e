// The system's cryptography, behind a thin seam of our own: the one digest
// the password verifier uses, its random salts, and wiping secrets.
//
// crypto_posix.cpp implements it with OpenSSL's libcrypto, crypto_windows.cpp
// with the system's BCrypt library; both give the same bytes for the same
// input, so a data file made on one platform admits its login on the other.
//
// Calling sequence and error handling: each call stands alone, and none keeps
// state between calls. The two that can fail return false and leave their
// output all zeros; a caller treats that as "no verifier could be made" or
// "does not match", never as a result.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace desk {

// PBKDF2 with HMAC-SHA256 over `password` and `salt`, `rounds` iterations,
// filling all of `out` (the first out.size() bytes of the derived key).
bool pbkdf2HmacSha256(std::string_view password, std::span<const unsigned char> salt, unsigned rounds,
                      std::span<unsigned char> out);

// Fills `out` from the system's cryptographically secure random generator.
bool secureRandomBytes(std::span<unsigned char> out);

// Overwrites memory that held a secret with zeros, in a way the compiler may
// not drop although the memory is not read again.
void wipeMemory(void* bytes, std::size_t count);

}  // namespace desk
