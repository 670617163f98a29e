#include "platform/line_editor.h"

#include <algorithm>
#include <cstdint>

namespace desk {
namespace {

constexpr std::size_t kTabStop = 8;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point of the UTF-8 character at the start of `bytes`, or the
// byte itself where it starts no valid character.
std::uint32_t codePoint(std::string_view bytes) {
  auto lead = static_cast<unsigned char>(bytes[0]);
  int continuation = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (continuation == 0 || bytes.size() < static_cast<std::size_t>(continuation) + 1) return lead;
  std::uint32_t value = lead & (0x3F >> continuation);
  for (int i = 1; i <= continuation; ++i) value = (value << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
  return value;
}

// Columns of one character: 0 for combining marks and the zero-width
// joiners, 2 for the East Asian wide and full-width ranges and the emoji,
// 1 otherwise (a byte that starts no character is shown as one).
std::size_t characterColumns(std::uint32_t c) {
  struct Range {
    std::uint32_t first, last;
  };
  static constexpr Range kZeroWidth[] = {{0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},
                                         {0x064B, 0x065F}, {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
                                         {0xFE20, 0xFE2F}};
  static constexpr Range kWide[] = {{0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
                                    {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
                                    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},
                                    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
                                    {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};
  for (const Range& r : kZeroWidth) {
    if (c >= r.first && c <= r.last) return 0;
  }
  for (const Range& r : kWide) {
    if (c >= r.first && c <= r.last) return 2;
  }
  return 1;
}

// The column after `character` is drawn at `column`.
std::size_t advance(std::size_t column, std::string_view character) {
  if (character == "\t") return (column / kTabStop + 1) * kTabStop;
  return column + characterColumns(codePoint(character));
}

// The column where `character` is drawn when the one before it ends at
// `column`, in rows of `columns`: a character two columns wide that would
// start in a row's last column goes whole to the start of the next row, as
// a terminal draws it, and the last column stays blank.
std::size_t placed(std::size_t column, std::string_view character, std::size_t columns) {
  const bool wide = character != "\t" && characterColumns(codePoint(character)) == 2;
  return wide && columns > 1 && column % columns == columns - 1 ? column + 1 : column;
}

// Bytes of the UTF-8 character starting at `at` in `text`.
std::size_t characterLength(std::string_view text, std::size_t at) {
  std::size_t end = at + 1;
  auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0xC0) return 1;
  while (end < text.size() && isContinuation(static_cast<unsigned char>(text[end])) && end - at < 4) ++end;
  return end - at;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Moves the cursor `count` rows up ('A') or down ('B'), or columns right ('C').
void moveCursor(std::string& screen, std::size_t count, char direction) {
  if (count == 0) return;
  screen += "\x1b[";
  screen += std::to_string(count);
  screen += direction;
}

}  // namespace

EditKey decodeKey(std::string_view key) {
  if (key.empty()) return EditKey::Ignored;
  if (key.size() == 1) {
    switch (key[0]) {
      case 0x01: return EditKey::Home;
      case 0x02: return EditKey::Left;
      case 0x04: return EditKey::ControlD;
      case 0x05: return EditKey::End;
      case 0x06: return EditKey::Right;
      case 0x08: return EditKey::Backspace;
      case 0x7f: return EditKey::Backspace;
      case '\t': return EditKey::Character;
      case '\n': return EditKey::Enter;
      case '\r': return EditKey::Enter;
      case 0x0b: return EditKey::CutToEnd;
      case 0x0c: return EditKey::Redraw;
      case 0x0e: return EditKey::Down;
      case 0x10: return EditKey::Up;
      case 0x15: return EditKey::CutToStart;
      case 0x17: return EditKey::CutWord;
      default: return static_cast<unsigned char>(key[0]) < 0x20 ? EditKey::Ignored : EditKey::Character;
    }
  }
  if (key[0] != 0x1b) return EditKey::Character;  // a character of several bytes
  // ESC [ parameters final, or ESC O final.
  if (key.size() < 3 || (key[1] != '[' && key[1] != 'O')) return EditKey::Ignored;
  const char final = key.back();
  switch (final) {
    case 'A': return EditKey::Up;
    case 'B': return EditKey::Down;
    case 'C': return EditKey::Right;
    case 'D': return EditKey::Left;
    case 'H': return EditKey::Home;
    case 'F': return EditKey::End;
    default: break;
  }
  if (final == '~' && key[1] == '[') {
    // ESC [ n ~, where n may carry modifiers after a ';'.
    std::string_view number = key.substr(2, key.size() - 3);
    number = number.substr(0, number.find(';'));
    if (number == "1" || number == "7") return EditKey::Home;
    if (number == "4" || number == "8") return EditKey::End;
    if (number == "3") return EditKey::Delete;
  }
  return EditKey::Ignored;
}

std::size_t screenColumns(std::string_view text) {
  std::size_t column = 0;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (c == 0x1b) {
      // An escape sequence: ESC [ ... final byte, or ESC and one byte.
      ++at;
      if (at < text.size() && text[at] == '[') {
        ++at;
        while (at < text.size() && (text[at] < 0x40 || text[at] > 0x7e)) ++at;
      }
      ++at;
      continue;
    }
    std::size_t length = characterLength(text, at);
    if (c == '\r') {
      column = 0;
    } else if (c == '\t' || static_cast<unsigned char>(c) >= 0x20) {
      column = advance(column, text.substr(at, length));
    }
    at += length;
  }
  return column;
}

void LineEditor::begin(std::string_view screenLine, std::size_t capacity, bool offeredLater) {
  // Only what the screen shows of the prompt is kept for redraws: an escape
  // sequence in it (a clear screen) must not run again.
  prompt_.clear();
  for (std::size_t at = 0; at < screenLine.size(); ++at) {
    const char c = screenLine[at];
    if (c == 0x1b) {
      ++at;
      if (at < screenLine.size() && screenLine[at] == '[') {
        ++at;
        while (at < screenLine.size() && (screenLine[at] < 0x40 || screenLine[at] > 0x7e)) ++at;
      }
      continue;
    }
    if (c == '\r') prompt_.clear();
    if (c == '\t' || static_cast<unsigned char>(c) >= 0x20) prompt_ += c;
  }
  promptColumns_ = screenColumns(prompt_);
  capacity_ = capacity;
  offeredLater_ = offeredLater;
  text_.clear();
  cursor_ = 0;
  cursorRow_ = 0;
  historyAt_ = history_.size();
  draft_.clear();
}

std::size_t LineEditor::previousCharacter(std::size_t at) const {
  if (at == 0) return 0;
  const std::size_t from = at--;
  while (at > 0 && isContinuation(static_cast<unsigned char>(text_[at])) && from - at < 4) --at;
  return at;
}

std::size_t LineEditor::nextCharacter(std::size_t at) const {
  return at >= text_.size() ? text_.size() : at + characterLength(text_, at);
}

std::size_t LineEditor::columnAt(std::size_t end, std::size_t columns) const {
  std::size_t column = promptColumns_;
  for (std::size_t at = 0; at < text_.size();) {
    const std::size_t length = characterLength(text_, at);
    const std::string_view character = std::string_view(text_).substr(at, length);
    column = placed(column, character, columns);
    if (at >= end) break;
    column = advance(column, character);
    at += length;
  }
  return column;
}

void LineEditor::refresh(bool withPrompt, std::size_t columns, std::string& screen) {
  columns = std::max<std::size_t>(columns, 1);
  // Back to where the drawing starts: the prompt's first row, or the row
  // and column where the text starts.
  const std::size_t startRow = withPrompt ? 0 : promptColumns_ / columns;
  if (cursorRow_ > startRow) moveCursor(screen, cursorRow_ - startRow, 'A');
  if (cursorRow_ < startRow) moveCursor(screen, startRow - cursorRow_, 'B');
  screen += '\r';
  if (withPrompt) {
    screen += "\x1b[J";
    screen += prompt_;
  } else {
    moveCursor(screen, promptColumns_ % columns, 'C');
    screen += "\x1b[J";
  }
  screen += text_;
  const std::size_t end = columnAt(text_.size(), columns);
  // Text that ends at the window's edge leaves the cursor at the edge, not
  // on the next row, until something more is written: a line break puts it
  // at the start of the next row, where the positions below expect it.
  if (!text_.empty() && end % columns == 0) screen += '\n';
  const std::size_t endRow = end / columns;
  const std::size_t position = columnAt(cursor_, columns);
  const std::size_t row = position / columns;
  const std::size_t column = position % columns;
  if (row != endRow || column != end % columns) {
    moveCursor(screen, endRow - row, 'A');
    screen += '\r';
    moveCursor(screen, column, 'C');
  }
  cursorRow_ = row;
}

void LineEditor::redraw(bool lineLost, std::size_t columns, std::string& screen) {
  if (lineLost) cursorRow_ = 0;
  refresh(true, columns, screen);
}

void LineEditor::resized(std::size_t columns, std::string& screen) {
  columns = std::max<std::size_t>(columns, 1);
  cursorRow_ = columnAt(cursor_, columns) / columns;
  refresh(true, columns, screen);
}

void LineEditor::recall(std::size_t index, std::size_t columns, std::string& screen) {
  if (historyAt_ == history_.size()) draft_ = text_;
  const std::string& line = index == history_.size() ? draft_ : history_[index];
  if (line.size() > capacity_) return;
  historyAt_ = index;
  text_ = line;
  cursor_ = text_.size();
  refresh(false, columns, screen);
}

LineEditor::Outcome LineEditor::press(EditKey key, std::string_view keyBytes, std::size_t columns,
                                      std::string& screen) {
  columns = std::max<std::size_t>(columns, 1);
  switch (key) {
    case EditKey::Character: {
      if (text_.size() + keyBytes.size() > capacity_) break;
      const bool atEnd = cursor_ == text_.size();
      const std::size_t before = columnAt(cursor_, columns);
      text_.insert(cursor_, keyBytes);
      cursor_ += keyBytes.size();
      const std::size_t after = columnAt(cursor_, columns);
      if (atEnd && after % columns != 0 && after / columns == before / columns) {
        // Typed at the end, within the row: what the terminal's echo shows.
        screen += keyBytes;
      } else {
        refresh(false, columns, screen);
      }
      break;
    }
    case EditKey::Left:
      if (cursor_ == 0) break;
      cursor_ = previousCharacter(cursor_);
      refresh(false, columns, screen);
      break;
    case EditKey::Right:
      if (cursor_ == text_.size()) break;
      cursor_ = nextCharacter(cursor_);
      refresh(false, columns, screen);
      break;
    case EditKey::Home:
      cursor_ = 0;
      refresh(false, columns, screen);
      break;
    case EditKey::End:
      cursor_ = text_.size();
      refresh(false, columns, screen);
      break;
    case EditKey::Backspace: {
      if (cursor_ == 0) break;
      const std::size_t from = previousCharacter(cursor_);
      text_.erase(from, cursor_ - from);
      cursor_ = from;
      refresh(false, columns, screen);
      break;
    }
    case EditKey::ControlD:
      if (text_.empty()) return Outcome::EndOfInput;
      [[fallthrough]];
    case EditKey::Delete:
      if (cursor_ == text_.size()) break;
      text_.erase(cursor_, nextCharacter(cursor_) - cursor_);
      refresh(false, columns, screen);
      break;
    case EditKey::CutToEnd:
      text_.erase(cursor_);
      refresh(false, columns, screen);
      break;
    case EditKey::CutToStart:
      text_.erase(0, cursor_);
      cursor_ = 0;
      refresh(false, columns, screen);
      break;
    case EditKey::CutWord: {
      std::size_t from = cursor_;
      while (from > 0 && isBlank(text_[from - 1])) --from;
      while (from > 0 && !isBlank(text_[from - 1])) --from;
      text_.erase(from, cursor_ - from);
      cursor_ = from;
      refresh(false, columns, screen);
      break;
    }
    case EditKey::Up:
      if (historyAt_ > 0) recall(historyAt_ - 1, columns, screen);
      break;
    case EditKey::Down:
      if (historyAt_ < history_.size()) recall(historyAt_ + 1, columns, screen);
      break;
    case EditKey::Redraw:
      redraw(false, columns, screen);
      break;
    case EditKey::Enter: {
      if (cursor_ != text_.size()) {
        cursor_ = text_.size();
        refresh(false, columns, screen);
      }
      // A line that ends at the window's edge already stands with the cursor
      // on the next row (see refresh).
      if (text_.empty() || columnAt(text_.size(), columns) % columns != 0) screen += '\n';
      if (offeredLater_ && !text_.empty() && (history_.empty() || history_.back() != text_)) {
        if (history_.size() == kHistoryLimit) history_.erase(history_.begin());
        history_.push_back(text_);
      }
      return Outcome::Done;
    }
    case EditKey::Ignored:
      break;
  }
  return Outcome::Editing;
}

}  // namespace desk
