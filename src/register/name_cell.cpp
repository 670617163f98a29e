#include "register/name_cell.h"

#include <array>
#include <cstdint>
#include <span>

#include "base/put_text.h"

namespace desk {
namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

bool inRanges(char32_t c, std::span<const CodePointRange> ranges) {
  for (const CodePointRange& range : ranges)
    if (c >= range.first && c <= range.last) return true;
  return false;
}

// Characters that a terminal acts on rather than shows.
constexpr CodePointRange kActedOn[] = {
    {0x80, 0x9F},      // C1 controls
    {0x61C, 0x61C},    // Arabic letter mark
    {0x200E, 0x200F},  // left-to-right and right-to-left marks
    {0x2028, 0x202E},  // line and paragraph separators, bidirectional embeddings and overrides
    {0x2066, 0x2069},  // bidirectional isolates
};

// Combining marks, zero-width joiners and variation selectors: no column.
constexpr CodePointRange kZeroWidth[] = {
    {0x300, 0x36F}, {0x483, 0x489}, {0x591, 0x5BD}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200D}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF},
};

// East Asian wide and fullwidth blocks and the pictographs shown as emoji:
// two columns.
constexpr CodePointRange kWide[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

// The length of the well-formed UTF-8 character at the start of `text`, and
// the character; 0 when its first byte does not begin one (no overlong
// forms, no surrogates, nothing past U+10FFFF).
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

char* putByteEscape(char* out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  *out++ = '\\';
  *out++ = 'x';
  *out++ = kDigits[byte >> 4];
  *out++ = kDigits[byte & 15];
  return out;
}

// One character or escape of the name: puts it at `out` and tells its
// width; returns how many bytes of `text` it took.
std::size_t putUnit(std::string_view text, char*& out, std::size_t& width) {
  const auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x80) {
    const char* escape = nullptr;
    switch (first) {
      case '\\': escape = "\\\\"; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      case '\t': escape = "\\t"; break;
      default: break;
    }
    if (escape != nullptr) {
      *out++ = escape[0];
      *out++ = escape[1];
      width = 2;
    } else if (first < 0x20 || first == 0x7F) {
      out = putByteEscape(out, first);
      width = 4;
    } else {
      *out++ = static_cast<char>(first);
      width = 1;
    }
    return 1;
  }
  char32_t character = 0;
  const std::size_t length = decodeUtf8(text, character);
  if (length == 0) {
    out = putByteEscape(out, first);
    width = 4;
    return 1;
  }
  if (inRanges(character, kActedOn)) {
    for (std::size_t i = 0; i < length; ++i) out = putByteEscape(out, static_cast<unsigned char>(text[i]));
    width = 4 * length;
    return length;
  }
  for (std::size_t i = 0; i < length; ++i) *out++ = text[i];
  width = inRanges(character, kZeroWidth) ? 0 : inRanges(character, kWide) ? 2 : 1;
  return length;
}

// Printable ASCII but the backslash: bytes shown as they are, one column
// each. A table, so that the common name is looked over without a branch
// per byte.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> table{};
  for (unsigned c = 0x20; c < 0x7F; ++c) table[c] = c != '\\';
  return table;
}();

}  // namespace

char* putNameCell(char* out, std::string_view text, std::size_t columns, bool padded) {
  constexpr std::string_view kEllipsis = "...";
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  // Most names are plain ASCII: copied as they are looked over, then padded
  // or cut.
  std::size_t plain = 0;
  for (; plain < text.size() && kPlain[static_cast<unsigned char>(text[plain])]; ++plain) out[plain] = text[plain];
  if (plain == text.size()) {
    if (plain > columns) return putText(out + columns - kEllipsis.size(), kEllipsis);
    return padded ? putBlanks(out + plain, columns - plain) : out + plain;
  }
  // Where the name would be cut if it does not fit: after the last unit that
  // leaves room for the ellipsis.
  char* cutAt = out;
  std::size_t cutWidth = 0;
  std::size_t used = 0;
  char* end = out;
  while (!text.empty()) {
    std::size_t width = 0;
    text.remove_prefix(putUnit(text, end, width));
    used += width;
    if (used > columns) {
      end = putText(cutAt, kEllipsis);
      used = cutWidth + kEllipsis.size();
      break;
    }
    if (used + kEllipsis.size() <= columns) {
      cutAt = end;
      cutWidth = used;
    }
  }
  return padded && used < columns ? putBlanks(end, columns - used) : end;
}

}  // namespace desk
