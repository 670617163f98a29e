// A name as lending-register shows it in a column of a terminal report:
// never a byte that could drive the terminal, and never wider than its
// column.
//
// The field's text (up to its first NUL, or the whole field when it has
// none) loses the one line break that ends a typed line. Then:
//   - printable ASCII and well-formed UTF-8 characters stand as they are;
//   - a backslash is shown as \\ so that what follows tells escapes apart;
//   - every unit that a terminal acts on instead of showing is escaped as
//     base/shown_text.h says: LF, CR and tab as \n, \r and \t; every other
//     control byte (below 0x20, and 0x7F), a byte that is not part of
//     well-formed UTF-8, and each byte of a character that a terminal acts
//     on (the C1 controls U+0080 to U+009F, the bidirectional controls, the
//     line and paragraph separators) as \x and two hex digits.
// So a damaged or foreign data file cannot move the cursor, change colours
// or reorder the line.
//
// Widths are counted in terminal columns: East Asian wide and fullwidth
// characters take two, combining marks and zero-width joiners none, every
// other character and each character of an escape one. A name wider than
// its column is cut after the last whole character or escape that leaves
// room for "...", which is put after it; a character is never cut in two.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "data_file/library_file.h"

namespace desk {

// `count` blanks. They are written in blocks of 16, so up to 15 more may
// follow the end returned: the caller's buffer has room for them.
inline char* putBlanks(char* out, std::size_t count) {
  static constexpr char kBlanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  for (std::size_t done = 0; done < count; done += sizeof kBlanks) std::memcpy(out + done, kBlanks, sizeof kBlanks);
  return out + count;
}

// How many decimal digits `value` takes.
inline std::size_t digitCount(std::uint64_t value) {
  std::size_t digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

// The value's digits at the right of `width` columns, which hold them all.
inline char* putRightAligned(char* out, std::uint32_t value, std::size_t width) {
  char* const end = putBlanks(out, width);
  char* digit = end;
  do {
    *--digit = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

// The most bytes that putNameCell() may write for a column of `columns`:
// every byte of a field shown as a 4-byte escape, the padding, and the
// blanks that putBlanks() may write after it.
inline constexpr std::size_t nameCellMaxSize(std::size_t columns) { return 4 * kNameSize + columns + 15; }

// Puts the name shown in at most `columns` columns (at least 4); pads it with
// blanks to exactly `columns` when `padded`. Returns where it ends.
char* putNameCell(char* out, std::string_view text, std::size_t columns, bool padded);

}  // namespace desk
