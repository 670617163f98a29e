// Text from a register as a terminal is given it: never a byte that the
// terminal would obey instead of showing. A name reaches a terminal from a
// data file or a database that another program may have written, so that it
// may hold anything; what Add stores shows unchanged.
//
// A text is taken one unit at a time: a well-formed UTF-8 character (no
// overlong forms, no surrogates, nothing past U+10FFFF), or else one byte.
// A terminal acts on these units instead of showing them:
//   - the control bytes, below 0x20 and 0x7F;
//   - a byte that is not part of well-formed UTF-8 (a terminal that reads
//     8 bits takes 0x80 to 0x9F for the C1 controls);
//   - the C1 controls U+0080 to U+009F, and the characters that change the
//     order or the lines of the text: the bidirectional marks, embeddings,
//     overrides and isolates and the line and paragraph separators.
// Each is shown as an escape: LF, CR and tab as \n, \r and \t, every other
// byte of it as \x and two lowercase hexadecimal digits. Every other unit
// stands as it is.
//
// The screens show a name with putShownName(); lending-register's reports
// build their cells (lending_register/name_cell.h) and the names of their messages
// from the same units.
#pragma once

#include <cstddef>
#include <string_view>

namespace desk {

// One unit at the start of a text.
struct TextUnit {
  std::size_t length = 1;  // the bytes it takes
  char32_t character = 0;  // the character, when it is well-formed UTF-8 or ASCII
  bool actedOn = false;    // a terminal would obey it: shown as an escape
};

// The unit at the start of `text`, which is not empty.
TextUnit firstTextUnit(std::string_view text);

// The escape of one unit that a terminal acts on: \n, \r or \t for LF, CR
// and tab, else \xHH for each of its bytes. At most 4 bytes a byte; returns
// where it ends.
char* putEscapedUnit(char* out, std::string_view unit);

// \xHH for each byte. At most 4 bytes a byte; returns where it ends.
char* putByteEscapes(char* out, std::string_view bytes);

// A name as View and Search show it: the units that a terminal acts on
// escaped, but for tab, which the screens' own texts use, and the one line
// break that ends the name, which starts the next label's line; every other
// byte, the backslash included, as it is. At most 4 bytes a byte of `text`;
// returns where it ends.
char* putShownName(char* out, std::string_view text);

}  // namespace desk
