#include "base/shown_text.h"

#include <array>
#include <cstring>

namespace desk {
namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

// Characters of two bytes and more that a terminal acts on rather than shows.
constexpr CodePointRange kActedOn[] = {
    {0x80, 0x9F},      // C1 controls
    {0x61C, 0x61C},    // Arabic letter mark
    {0x200E, 0x200F},  // left-to-right and right-to-left marks
    {0x2028, 0x202E},  // line and paragraph separators, bidirectional embeddings and overrides
    {0x2066, 0x2069},  // bidirectional isolates
};

bool isActedOn(char32_t c) {
  for (const CodePointRange& range : kActedOn)
    if (c >= range.first && c <= range.last) return true;
  return false;
}

// The length of the well-formed UTF-8 character of two bytes or more at the
// start of `text`, and the character; 0 when its first byte does not begin
// one.
std::size_t decodeUtf8(std::string_view text, char32_t& character) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte(i) & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  character = value;
  return length;
}

// The bytes that a screen shows as they are, one at a time: printable ASCII
// and tab. A table, so that the common name is looked over without a branch
// per byte.
constexpr std::array<bool, 256> kShownAsIs = [] {
  std::array<bool, 256> table{};
  for (unsigned c = 0x20; c < 0x7F; ++c) table[c] = true;
  table['\t'] = true;
  return table;
}();

}  // namespace

TextUnit firstTextUnit(std::string_view text) {
  const auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x80) return TextUnit{.length = 1, .character = first, .actedOn = first < 0x20 || first == 0x7F};
  TextUnit unit;
  unit.length = decodeUtf8(text, unit.character);
  if (unit.length == 0) return TextUnit{.length = 1, .character = 0, .actedOn = true};
  unit.actedOn = isActedOn(unit.character);
  return unit;
}

char* putByteEscapes(char* out, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    *out++ = '\\';
    *out++ = 'x';
    *out++ = kDigits[byte >> 4];
    *out++ = kDigits[byte & 15];
  }
  return out;
}

char* putEscapedUnit(char* out, std::string_view unit) {
  if (unit.size() == 1) {
    char letter = 0;
    switch (unit[0]) {
      case '\n': letter = 'n'; break;
      case '\r': letter = 'r'; break;
      case '\t': letter = 't'; break;
      default: break;
    }
    if (letter != 0) {
      *out++ = '\\';
      *out++ = letter;
      return out;
    }
  }
  return putByteEscapes(out, unit);
}

char* putShownName(char* out, std::string_view text) {
  const bool endsInLineBreak = !text.empty() && text.back() == '\n';
  if (endsInLineBreak) text.remove_suffix(1);
  while (!text.empty()) {
    // Runs of bytes shown as they are, as most names are whole, copied at once.
    std::size_t plain = 0;
    while (plain < text.size() && kShownAsIs[static_cast<unsigned char>(text[plain])]) ++plain;
    std::memcpy(out, text.data(), plain);
    out += plain;
    text.remove_prefix(plain);
    if (text.empty()) break;
    const TextUnit unit = firstTextUnit(text);
    const std::string_view bytes = text.substr(0, unit.length);
    if (unit.actedOn) {
      out = putEscapedUnit(out, bytes);
    } else {
      std::memcpy(out, bytes.data(), bytes.size());
      out += bytes.size();
    }
    text.remove_prefix(unit.length);
  }
  if (endsInLineBreak) *out++ = '\n';
  return out;
}

}  // namespace desk
