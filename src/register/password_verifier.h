// The password field of the credential header holds a password verifier: a
// salted one-way digest of the password line, never the password itself.
//
// Layout of the 20 bytes:
//   byte 0       0, so the field can never pass for a clear-text password
//                (its text would be empty, and every typed line holds at
//                least its line break)
//   byte 1       the scheme, 1
//   bytes 2-9    a fresh random salt from the system's secure generator
//   bytes 10-19  the first 10 bytes of PBKDF2-HMAC-SHA256 over the password
//                line (line break included), with that salt, 600,000 rounds
//
// Files written by earlier programs may hold the password line itself, as a
// NUL-filled text field; such a field is still accepted: it matches a typed
// line equal to its text. A field starting with 0 whose scheme is not 1 (an
// all-zero field among them) matches nothing.
#pragma once

#include <cstddef>
#include <string_view>

#include "register/record_format.h"

namespace desk {

inline constexpr unsigned char kVerifierScheme = 1;
inline constexpr std::size_t kSaltSize = 8;
inline constexpr std::size_t kDigestSize = 10;
inline constexpr unsigned kDigestRounds = 600000;

// Fills `out` with a verifier of the password line. False when the secure
// random generator or the digest fails; `out` is then all zeros, which
// matches nothing.
bool makePasswordVerifier(std::string_view passwordLine, PasswordField& out);

// Whether the typed line matches the stored field, in time that does not
// depend on where the two differ.
bool passwordMatches(const PasswordField& stored, std::string_view typedLine);

// What a stored password field holds, told from its first two bytes alone
// (never from the digest or the password):
//   Verifier   byte 0 is 0 and the scheme is 1
//   ClearText  byte 0 is not 0: a password line from an earlier file
//   Empty      byte 0 is 0 and the scheme is not 1 (all zeros among them):
//              no password can match it
enum class PasswordFieldKind { Verifier, ClearText, Empty };
PasswordFieldKind passwordFieldKind(const PasswordField& stored);

// Overwrites memory that held a password, in a way the compiler keeps.
void wipeSecret(void* bytes, std::size_t count);

}  // namespace desk
