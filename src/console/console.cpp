#include "console/console.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace desk {
namespace {

bool isWhiteSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Digits beyond this are still taken but no longer change the value; it is
// far above every 32-bit magnitude, so clamping below stays exact.
constexpr std::uint64_t kMagnitudeCap = std::uint64_t{1} << 40;

}  // namespace

void Console::write(std::string_view text) {
  noteScreenLine(text);
  pendingOutput_.append(text);
  if (pendingOutput_.failed()) flushOrEndRun();
}

void Console::filledTo(const char* end) {
  const char* begin = pendingOutput_.room();
  noteScreenLine(std::string_view(begin, static_cast<std::size_t>(end - begin)));
  pendingOutput_.filledTo(end);
  if (pendingOutput_.failed()) flushOrEndRun();
}

void Console::noteScreenLine(std::string_view text) {
  const std::size_t lineBreak = text.rfind('\n');
  for (std::string* line : {&screenLine_, &writtenSinceRead_}) {
    if (lineBreak != std::string_view::npos) {
      line->assign(text.substr(lineBreak + 1));
    } else if (line->size() < kScreenLineLimit) {
      line->append(text.substr(0, kScreenLineLimit - line->size()));
    }
  }
}

void Console::writeLine(std::string_view text) {
  write(text);
  write("\n");
}

// The output puts the clear or the erase after what is queued, in the queue
// or after writing it. Nothing then stands before the cursor on its line.
void Console::clearScreen() {
  if (!output_.clearScreen(pendingOutput_)) endRunUnshown();
  screenLine_.clear();
  writtenSinceRead_.clear();
}

void Console::eraseLine() {
  if (!output_.eraseLine(pendingOutput_)) endRunUnshown();
  screenLine_.clear();
  writtenSinceRead_.clear();
}

void Console::showNotice(std::string_view line) {
  noticeBelow_ = !writtenSinceRead_.empty();
  lineAboveNotice_ = writtenSinceRead_;
  screenLineAboveNotice_ = screenLine_;
  if (noticeBelow_) write("\n");
  write(line);
  flushOrEndRun();
}

void Console::eraseNotice() {
  if (!noticeBelow_) {
    eraseLine();
  } else {
    // The column where the cursor stood: tabs go to the next multiple of
    // eight, a UTF-8 character takes one.
    std::size_t column = 0;
    for (const char c : lineAboveNotice_) {
      if (c == '\t') {
        column = (column / 8 + 1) * 8;
      } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
        ++column;
      }
    }
    if (!output_.eraseLineAndGoUp(pendingOutput_, column)) endRunUnshown();
    writtenSinceRead_ = lineAboveNotice_;
    screenLine_ = screenLineAboveNotice_;
  }
  noticeBelow_ = false;
  lineAboveNotice_.clear();
  flushOrEndRun();
}

void Console::waitForKey() {
  writtenSinceRead_.clear();
  flushOrEndRun();
  input_.waitForKey();
}

bool Console::flush() { return pendingOutput_.flush(); }

void Console::flushOrEndRun() {
  if (!flush()) endRunUnshown();
}

void Console::endRunUnshown() {
  restoreTerminal();
  std::exit(1);
}

bool Console::fetch(bool hidden, LineRecall recall, std::size_t kept) {
  if (inputEnded_) return false;
  flushOrEndRun();
  if (hidden) input_.beginHiddenInput();
  std::size_t got = hidden ? input_.readHiddenLine(buffer_ + kept, kInputCapacity - kept, screenLine_)
                           : input_.readVisibleLine(buffer_ + kept, kInputCapacity - kept, screenLine_, recall);
  if (hidden) input_.endHiddenInput();
  // A line typed at a terminal ends with its Enter shown: the screen line
  // starts afresh.
  screenLine_.clear();
  if (got == 0) {
    inputEnded_ = true;
    return false;
  }
  next_ = 0;
  end_ = kept + got;
  return true;
}

int Console::peekByte(bool hidden, LineRecall recall) {
  // A read ends with the operator's Enter, after which the cursor stands at
  // a line's start, whether the line was typed now or before.
  writtenSinceRead_.clear();
  if (next_ == end_ && !fetch(hidden, recall, 0)) return kEnd;
  // A CR LF ends a line as an LF alone does, whether it was typed at a
  // console or comes from a file written on Windows: the CR is dropped once
  // the LF after it is seen. A CR that the system handed over last may be
  // the first half of a CR LF, so what follows it is fetched behind it; a
  // CR followed by anything else, or by the end of the input, is a
  // character like any other.
  if (buffer_[next_] == '\r') {
    if (next_ + 1 == end_) {
      buffer_[0] = '\r';
      next_ = 0;
      end_ = 1;
      (void)fetch(hidden, recall, 1);
    }
    if (next_ + 1 < end_ && buffer_[next_ + 1] == '\n') ++next_;
  }
  lineTaken_ = true;
  return static_cast<unsigned char>(buffer_[next_]);
}

void Console::takeByte(bool wipe) {
  char c = buffer_[next_];
  if (wipe) buffer_[next_] = '\0';
  ++next_;
  if (c == '\n') lineTaken_ = false;
}

ReadResult Console::readCharacter() {
  if (peekByte() == kEnd) return ReadResult::EndOfInput;
  takeByte();
  return ReadResult::Taken;
}

void Console::discardPendingInput() {
  // The rest of a line may be the tail of a password: wipe it as it goes.
  while (lineTaken_) {
    if (peekByte() == kEnd) {
      lineTaken_ = false;
      break;
    }
    takeByte(true);
  }
}

ReadResult Console::readLineInto(std::span<char> field, bool hidden, LineRecall recall) {
  lastLineHeldNul_ = false;
  if (field.empty()) return ReadResult::Taken;
  if (peekByte(hidden, recall) == kEnd) return ReadResult::EndOfInput;
  std::size_t count = 0;
  bool textEnded = false;  // a NUL was typed: the text ends there
  while (count + 1 < field.size()) {
    int c = peekByte(hidden, recall);
    if (c == kEnd) break;
    takeByte(hidden);
    // The line is taken as far as it would be anyway, but what stands after
    // a typed NUL is stored as NULs: no comparison or check ever looks past
    // the first NUL, so nothing may be kept there.
    field[count++] = textEnded ? '\0' : static_cast<char>(c);
    if (c == '\0') textEnded = true;
    if (c == '\n') break;
  }
  field[count] = '\0';
  lastLineHeldNul_ = textEnded;
  return ReadResult::Taken;
}

ReadResult Console::readLine(std::span<char> field, LineRecall recall) { return readLineInto(field, false, recall); }

ReadResult Console::readHiddenLine(std::span<char> field) { return readLineInto(field, true, LineRecall::Never); }

ReadResult Console::readDigits(bool& negative, std::uint64_t& magnitude) {
  int c;
  for (;;) {
    c = peekByte();
    if (c == kEnd) return ReadResult::EndOfInput;
    if (!isWhiteSpace(c)) break;
    takeByte();
  }
  negative = false;
  if (c == '+' || c == '-') {
    // The sign is taken even when no digit follows, as a C runtime takes it.
    negative = c == '-';
    takeByte();
    c = peekByte();
  }
  if (!isDigit(c)) return ReadResult::NoMatch;
  magnitude = 0;
  while (isDigit(c)) {
    magnitude = std::min(magnitude * 10 + static_cast<std::uint64_t>(c - '0'), kMagnitudeCap);
    takeByte();
    c = peekByte();
  }
  return ReadResult::Taken;
}

ReadResult Console::readNumber(std::int32_t& target) {
  bool negative;
  std::uint64_t magnitude;
  ReadResult result = readDigits(negative, magnitude);
  if (result != ReadResult::Taken) return result;
  constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int32_t>::max();
  if (negative) {
    target = magnitude > kMaxPositive + 1 ? std::numeric_limits<std::int32_t>::min()
                                          : static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
  } else {
    target = magnitude > kMaxPositive ? std::numeric_limits<std::int32_t>::max()
                                      : static_cast<std::int32_t>(magnitude);
  }
  return ReadResult::Taken;
}

ReadResult Console::readNumber(std::uint32_t& target) {
  bool fits;
  return readNumber(target, fits);
}

ReadResult Console::readNumber(std::uint32_t& target, bool& fits) {
  fits = true;
  bool negative;
  std::uint64_t magnitude;
  ReadResult result = readDigits(negative, magnitude);
  if (result != ReadResult::Taken) return result;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (magnitude > kMax) {
    fits = false;
    target = static_cast<std::uint32_t>(kMax);
  } else {
    auto value = static_cast<std::uint32_t>(magnitude);
    target = negative ? static_cast<std::uint32_t>(0u - value) : value;
  }
  return ReadResult::Taken;
}

int Console::readDate(DateFields& date) {
  std::int32_t* fields[] = {&date.day, &date.month, &date.year};
  int converted = 0;
  for (std::int32_t* field : fields) {
    if (converted > 0) {
      if (peekByte() != '/') return converted;
      takeByte();
    }
    ReadResult result = readNumber(*field);
    if (result == ReadResult::EndOfInput && converted == 0) return -1;
    if (result != ReadResult::Taken) return converted;
    ++converted;
  }
  return converted;
}

Console& console() {
  static Console processConsole(systemInput(), systemOutput());
  return processConsole;
}

void endRun(int status) {
  // Nothing more can be done if the last output cannot be written; the
  // status stays the one asked for.
  (void)console().flush();
  restoreTerminal();
  std::exit(status);
}

void endRunAtEndOfInput() {
  console().write("\n");
  endRun(1);
}

}  // namespace desk
