#include "lending_register/name_cell.h"

#include <array>
#include <cstdint>
#include <span>

#include "base/put_text.h"
#include "base/shown_text.h"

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

// One character or escape of the name: puts it at `out` and tells its
// width; returns how many bytes of `text` it took. A backslash is doubled,
// so that what follows tells escapes apart.
std::size_t putUnit(std::string_view text, char*& out, std::size_t& width) {
  if (text[0] == '\\') {
    out = putText(out, "\\\\");
    width = 2;
    return 1;
  }
  const TextUnit unit = firstTextUnit(text);
  const std::string_view bytes = text.substr(0, unit.length);
  if (unit.actedOn) {
    char* const start = out;
    out = putEscapedUnit(out, bytes);
    width = static_cast<std::size_t>(out - start);
  } else {
    out = putText(out, bytes);
    width = unit.length == 1                         ? 1
            : inRanges(unit.character, kZeroWidth) ? 0
            : inRanges(unit.character, kWide)      ? 2
                                                     : 1;
  }
  return unit.length;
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
