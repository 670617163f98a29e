// Data files for end-to-end tests, built byte by byte from the file layout
// (not with the program's own encoder, so that a layout fault shows).
//
// Headers here hold the password as clear text, as files of earlier
// programs do: the program accepts them, and they spare each test the
// deliberately slow password digest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace desk::testing {

inline constexpr std::size_t kHeaderSize = 50;
inline constexpr std::size_t kRecordSize = 468;

// A 50-byte header: the username line at offset 0 (30 bytes) and the
// password line at offset 30 (20 bytes), each NUL-filled. Lines are given as
// stored, their line breaks included.
std::string clearTextHeader(std::string_view usernameLine = "admin\n", std::string_view passwordLine = "secret\n");

// A 468-byte record. Names are given as stored (usually ending in "\n").
std::string bookRecord(std::uint32_t bookId, std::string_view bookName, std::string_view authorName,
                       std::string_view studentName, std::int32_t day, std::int32_t month, std::int32_t year);

// The fixture header cut to 40 bytes, with bytes after the password's NUL
// that are not part of its text: the login still finds both lines.
std::string shortHeader();

// The record an Add dialogue stores for names typed as lines.
std::string typedBookRecord(std::uint32_t bookId, std::string_view bookName, std::string_view authorName,
                            std::string_view studentName, std::int32_t day, std::int32_t month, std::int32_t year);

// The login dialogue that the fixture header admits: "admin" and "secret".
inline constexpr char kLoginInput[] = "admin\nsecret\n";

// A little-endian 32-bit value at `offset` of `bytes`.
std::uint32_t u32At(std::string_view bytes, std::size_t offset);

}  // namespace desk::testing
