// Text put straight into a buffer of the caller's, for output built from
// many small pieces (a listing, a CSV export) without a string per piece.
//
// Each function writes at `out`, which must have room for what it puts, and
// returns where that ends, so that calls chain:
//
//   out = putText(out, "id ");
//   out = putNumber(out, record.bookId());
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace desk {

// Digits of the longest 32-bit numbers, a sign included.
inline constexpr std::size_t kUnsignedDigits = 10;
inline constexpr std::size_t kSignedDigits = 11;

inline char* putText(char* out, std::string_view text) {
  text.copy(out, text.size());
  return out + text.size();
}

// The decimal digits of `value`, with a minus sign when negative. Inline,
// since a listing calls them several times a record.
inline char* putNumber(char* out, std::uint32_t value) {
  return std::to_chars(out, out + kUnsignedDigits, value).ptr;
}
inline char* putNumber(char* out, std::int32_t value) { return std::to_chars(out, out + kSignedDigits, value).ptr; }
inline char* putNumber(char* out, std::uint64_t value) {
  if (value <= UINT32_MAX) return putNumber(out, static_cast<std::uint32_t>(value));
  return std::to_chars(out, out + 20, value).ptr;
}

}  // namespace desk
