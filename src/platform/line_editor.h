// Editing of one visible line at a terminal: the text, the cursor, the keys
// that change them, the lines typed before, and what the screen must be sent
// to show the result. It makes no system call: terminal_posix.cpp reads the
// keys, hands each to press(), and writes what press() asks for.
//
// Calling sequence, for each line:
//
//   editor.begin(screenLine, capacity, offeredLater);  // the prompt already on the screen
//   for each key:                                      // as read from the keyboard
//     LineEditor::Outcome o = editor.press(decodeKey(keyBytes), keyBytes, columns, screen);
//     write `screen`; stop at Outcome::Done or Outcome::EndOfInput
//   editor.line()                        // at Done: the text, without the Enter
//
// and editor.redraw(true, columns, screen) when the screen line was lost
// (the job was stopped and continued): the prompt and the line are drawn
// again on the line where the cursor stands (press() draws them again itself
// at Ctrl-L); editor.resized(columns, screen) when the window's width
// changed: they are drawn again for the new width.
//
// The screen is drawn as a terminal shows text: the prompt starts at the
// first column, and text longer than the window goes on on the next row. A
// key that only adds a character at the end, within the row, is sent as
// that character alone, exactly as the terminal's own echo would be; any
// other change goes back to where the line's text starts, clears to the end
// of the screen and writes the text again. A UTF-8 character is one step
// for the cursor and for deletion, and an East Asian wide one or an emoji
// takes two columns; one that does not fit in the last column of a row is
// drawn at the start of the next, as a terminal draws it.
//
// The lines handed over (Enter) are kept, in this object only, for Up and
// Down, unless begun as not offered later (a login's): never written
// anywhere, and never given a hidden line, whose keys are never pressed
// here. A hidden read begins a line with no room in it, for its prompt
// alone, which redraw() draws again after a stop.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace desk {

enum class EditKey {
  Character,   // the key's bytes are text (one UTF-8 character, or a tab)
  Left,        // Left, Ctrl-B
  Right,       // Right, Ctrl-F
  Home,        // Home, Ctrl-A
  End,         // End, Ctrl-E
  Backspace,   // Backspace, Ctrl-H
  Delete,      // Delete
  ControlD,    // the end of the input on an empty line, Delete otherwise
  CutToEnd,    // Ctrl-K
  CutToStart,  // Ctrl-U
  CutWord,     // Ctrl-W: the word before the cursor and the blanks after it
  Up,          // Up, Ctrl-P: the line typed before
  Down,        // Down, Ctrl-N: the line typed after
  Redraw,      // Ctrl-L
  Enter,       // Enter (LF or CR)
  Ignored,     // any other control byte or escape sequence: never part of the text
};

// What one key press sends (one byte, one UTF-8 character, or one escape
// sequence) as the key it stands for.
EditKey decodeKey(std::string_view keyBytes);

// The columns a screen line of text takes, from the first column: tabs stop
// every 8 columns, escape sequences take none.
std::size_t screenColumns(std::string_view text);

class LineEditor {
 public:
  enum class Outcome { Editing, Done, EndOfInput };

  // Starts a new, empty line after `screenLine`, the text already shown on
  // the screen's current line. At most `capacity` bytes of text are taken;
  // keys that would add more are left out, as is a line recalled with Up
  // that is longer. Up and Down offer the line at later prompts when
  // `offeredLater`.
  void begin(std::string_view screenLine, std::size_t capacity, bool offeredLater);

  // Applies one key; `screen` receives the bytes to write (appended to).
  Outcome press(EditKey key, std::string_view keyBytes, std::size_t columns, std::string& screen);

  // Draws the prompt and the line again, the cursor where it was in the
  // text: from the prompt's first row when `lineLost` is false (Ctrl-L), or
  // on the row where the cursor stands now when what the screen showed of
  // the line is lost (a stopped job continued, with the shell's lines
  // written meanwhile).
  void redraw(bool lineLost, std::size_t columns, std::string& screen);

  // Draws the prompt and the line again for a window that is now `columns`
  // wide, the cursor where it was in the text. The drawing starts from the
  // row where the prompt starts once the terminal has wrapped the line
  // again for the new width, with the cursor going with its character, as
  // tmux and most terminals of today do. (A terminal that keeps its rows as
  // they were, xterm, leaves the cursor on its row: a narrower window then
  // has the drawing start that many rows higher, over what stood above.)
  void resized(std::size_t columns, std::string& screen);

  // The line being edited, or handed over at Done.
  const std::string& line() const { return text_; }

 private:
  // Byte offsets of the character before / after `at`.
  std::size_t previousCharacter(std::size_t at) const;
  std::size_t nextCharacter(std::size_t at) const;
  // The column, counted from the prompt's first in rows of `columns`, where
  // the character at byte offset `end` is drawn, or the text's end column
  // when `end` is its size: a wide character that does not fit in what is
  // left of a row is drawn at the start of the next, the column skipped
  // counted.
  std::size_t columnAt(std::size_t end, std::size_t columns) const;
  // Sends the text (with the prompt when `withPrompt`) from its start,
  // then puts the cursor at cursor_.
  void refresh(bool withPrompt, std::size_t columns, std::string& screen);
  void recall(std::size_t index, std::size_t columns, std::string& screen);

  static constexpr std::size_t kHistoryLimit = 200;

  std::size_t capacity_ = 0;
  bool offeredLater_ = true;
  std::string prompt_;            // what stood on the screen line before the text, escapes removed
  std::size_t promptColumns_ = 0;
  std::string text_;
  std::size_t cursor_ = 0;        // byte offset in text_
  std::size_t cursorRow_ = 0;     // the cursor's screen row, counted from the prompt's row
  std::vector<std::string> history_;
  std::size_t historyAt_ = 0;     // history_.size() while on the line being typed
  std::string draft_;             // the line being typed while an earlier one is shown
};

}  // namespace desk
