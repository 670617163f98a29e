// libFuzzer target for the console readers: arbitrary bytes as the operator's
// input, read through every reader of desk::Console in an order that the data
// chooses, with the input handed over in chunks that the data also chooses.
//
// Layout of one fuzz input:
//
//   byte 0            k, the number of control bytes that follow
//   bytes 1 .. k      control bytes: those at even positions choose the reads,
//                     those at odd positions the sizes of the input's chunks
//   the rest          the input stream, as typed or piped in
//
// A read control byte holds the read in its low three bits (see Read) and the
// size of the field for read line and read hidden line in the next three (see
// kFieldSizes). A chunk control byte of 0 hands over one line, as a terminal
// does; any other value hands over that many bytes. When the read controls
// run out, every read is tried in turn until the input has ended, and then
// once more, so that each run also checks every read at the end of the input;
// when the chunk controls run out, the input goes on a line at a time.
//
// The readers take a CR LF as one LF, so what they took is checked against
// the stream with each CR LF made an LF.
//
// Each input is run twice: once in the chunks chosen, once handed over
// whole. The two runs must read exactly the same values, since the screens
// must not depend on how the system happens to split the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "platform/terminal.h"

namespace {

using desk::ReadResult;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "console reader fault: %s\n", what);
  std::abort();
}

void require(bool holds, const char* what) {
  if (!holds) fault(what);
}

enum class Read : unsigned char {
  Line,
  HiddenLine,
  SignedNumber,
  UnsignedNumber,
  Date,
  Character,
  DiscardPending,
  WaitForKey,
};
constexpr unsigned kReadCount = 8;

// Username, password and name fields first, as the screens use them, then
// sizes at the edges.
constexpr std::size_t kFieldSizes[8] = {30, 20, 50, 1, 2, 0, 3, 64};

struct Step {
  Read read;
  std::size_t fieldSize;
};

struct Controls {
  std::vector<Step> steps;
  std::vector<unsigned char> chunks;
  std::string_view stream;
};

Controls parseInput(const std::uint8_t* data, std::size_t size) {
  Controls controls;
  if (size == 0) return controls;
  std::size_t count = std::min<std::size_t>(data[0], size - 1);
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char byte = data[1 + i];
    if (i % 2 == 0) {
      controls.steps.push_back({static_cast<Read>(byte % kReadCount), kFieldSizes[(byte >> 3) % 8]});
    } else {
      controls.chunks.push_back(byte);
    }
  }
  controls.stream = std::string_view(reinterpret_cast<const char*>(data) + 1 + count, size - 1 - count);
  return controls;
}

// The operator's side: the stream handed over in chunks, with every call the
// Console makes checked against what the Console promises.
class ScriptedInput final : public desk::ConsoleInput {
 public:
  ScriptedInput(std::string_view stream, const std::vector<unsigned char>* chunks, const std::string& shown,
                const std::string& written)
      : stream_(stream), chunks_(chunks), shown_(shown), written_(written) {}

  std::size_t readSome(char* buffer, std::size_t capacity) override {
    require(!endReported_, "the input was asked for more after it had ended");
    require(capacity > 0, "asked for input with no room for it");
    require(hidden_ == hiddenReadRunning_, "echo was not off exactly while a hidden line was read");
    require(shown_ == written_, "a read waited before everything written was on the screen");
    std::size_t left = stream_.size() - handedOut_;
    if (left == 0) {
      endReported_ = true;
      return 0;
    }
    std::size_t count = nextChunkSize();
    count = std::min({count, capacity, left});
    std::memcpy(buffer, stream_.data() + handedOut_, count);
    handedOut_ += count;
    return count;
  }

  void beginHiddenInput() override {
    require(!hidden_, "echo turned off twice");
    hidden_ = true;
  }
  void endHiddenInput() override {
    require(hidden_, "echo turned back on while it was on");
    hidden_ = false;
  }
  void waitForKey() override { require(shown_ == written_, "a key wait began before everything was on the screen"); }

  bool ended() const { return endReported_; }
  bool hidden() const { return hidden_; }
  std::size_t handedOut() const { return handedOut_; }
  void setHiddenReadRunning(bool running) { hiddenReadRunning_ = running; }

 private:
  // One line as a terminal gives it, or the next chosen number of bytes.
  std::size_t nextChunkSize() {
    if (chunks_ && nextChunk_ < chunks_->size()) {
      unsigned char chosen = (*chunks_)[nextChunk_++];
      if (chosen != 0) return chosen;
    } else if (!chunks_) {
      return stream_.size();
    }
    std::size_t lineEnd = stream_.find('\n', handedOut_);
    return lineEnd == std::string_view::npos ? stream_.size() - handedOut_ : lineEnd + 1 - handedOut_;
  }

  std::string_view stream_;
  const std::vector<unsigned char>* chunks_;  // null: hand the whole stream over at once
  const std::string& shown_;
  const std::string& written_;
  std::size_t handedOut_ = 0;
  std::size_t nextChunk_ = 0;
  bool endReported_ = false;
  bool hidden_ = false;
  bool hiddenReadRunning_ = false;
};

class ScreenOutput final : public desk::ConsoleOutput {
 public:
  bool writeAll(const char* bytes, std::size_t count) override {
    shown.append(bytes, count);
    return true;
  }
  std::string shown;
};

// What a run read, step by step, for comparing the two runs.
struct Trace {
  std::vector<std::string> entries;
  void add(std::string entry) { entries.push_back(std::move(entry)); }
};

std::string describe(ReadResult result) {
  switch (result) {
    case ReadResult::Taken:
      return "taken";
    case ReadResult::NoMatch:
      return "no match";
    case ReadResult::EndOfInput:
      return "end";
  }
  return "?";
}

constexpr std::int32_t kSignedBefore = -123456789;
constexpr std::uint32_t kUnsignedBefore = 3141592653u;

class Run {
 public:
  Run(const Controls& controls, bool chunked)
      : controls_(controls),
        input_(controls.stream, chunked ? &controls.chunks : nullptr, screen_.shown, written_),
        console_(std::make_unique<desk::Console>(input_, screen_)) {
    // Fields are filled with a byte that the stream lacks, so that what a
    // read stored can be told from what it left alone, NULs typed included.
    for (int byte = 255; byte >= 0 && fill_ < 0; --byte) {
      if (controls.stream.find(static_cast<char>(byte)) == std::string_view::npos) fill_ = byte;
    }
    const std::string_view stream = controls.stream;
    for (std::size_t at = 0; at < stream.size(); ++at) {
      if (stream[at] == '\r' && at + 1 < stream.size() && stream[at + 1] == '\n') continue;
      read_ += stream[at];
    }
  }

  Trace play() {
    std::size_t stepNumber = 0;
    for (const Step& step : controls_.steps) perform(step, stepNumber++);
    // Every read in turn until the input has ended, then each once more at
    // the end. Each pass takes at least one byte while input is left (read
    // character does), so this ends.
    bool passAfterEnd = false;
    for (std::size_t pass = 0;; ++pass) {
      bool endedBefore = input_.ended();
      for (unsigned read = 0; read < kReadCount; ++read) {
        perform({static_cast<Read>(read), kFieldSizes[(pass + read) % 8]}, stepNumber++);
      }
      if (passAfterEnd) break;
      if (endedBefore || input_.ended()) passAfterEnd = true;
    }
    require(console_->flush(), "output could not be written");
    require(screen_.shown == written_, "the screen lost or changed written text");
    require(cursor_ <= read_.size(), "more bytes were taken than the input holds");
    trace_.add(screen_.shown);
    return std::move(trace_);
  }

 private:
  // Each read is preceded by a prompt, so that the flush before a read can be
  // checked.
  void prompt(std::size_t stepNumber) {
    std::string text = "\n>" + std::to_string(stepNumber) + ":";
    written_ += text;
    console_->write(text);
  }

  void perform(const Step& step, std::size_t stepNumber) {
    prompt(stepNumber);
    switch (step.read) {
      case Read::Line:
      case Read::HiddenLine:
        readLine(step.fieldSize, step.read == Read::HiddenLine);
        break;
      case Read::SignedNumber:
        readNumber<std::int32_t>(kSignedBefore);
        break;
      case Read::UnsignedNumber:
        readNumber<std::uint32_t>(kUnsignedBefore);
        break;
      case Read::Date:
        readDate();
        break;
      case Read::Character: {
        bool endedBefore = input_.ended();
        ReadResult result = console_->readCharacter();
        checkEnd(result == ReadResult::EndOfInput, endedBefore);
        require(result != ReadResult::NoMatch, "read character found no character");
        if (result == ReadResult::Taken) ++cursor_;
        trace_.add("char " + describe(result));
        break;
      }
      case Read::DiscardPending:
        console_->discardPendingInput();
        atLineStart_ = true;
        trace_.add("discard");
        break;
      case Read::WaitForKey:
        // No keyboard here: it must take nothing, which the reads after it show.
        console_->waitForKey();
        trace_.add("key");
        break;
    }
    require(!input_.hidden(), "echo was left off after a read");
    if (step.read != Read::DiscardPending && step.read != Read::WaitForKey) atLineStart_ = false;
  }

  // A read that says the input ended must have seen the end; once it has
  // been seen every read says so.
  void checkEnd(bool saidEnded, bool endedBefore) {
    if (saidEnded) require(input_.ended(), "a read reported the end while input was left");
    if (endedBefore) require(saidEnded, "a read took something after the end of the input");
    if (mustEnd_) require(saidEnded, "a line cut short by the end was followed by more input");
  }

  void readLine(std::size_t size, bool hidden) {
    // The field has heap memory of exactly its size, so that a write past it
    // is caught by AddressSanitizer.
    const char fill = static_cast<char>(fill_ < 0 ? 0x5a : fill_);
    std::vector<char> field(size, fill);
    bool endedBefore = input_.ended();
    input_.setHiddenReadRunning(hidden);
    ReadResult result = hidden ? console_->readHiddenLine(field) : console_->readLine(field);
    input_.setHiddenReadRunning(false);
    trace_.add(std::string(hidden ? "hidden " : "line ") + std::to_string(size) + " " + describe(result) + " " +
               std::string(field.begin(), field.end()));
    require(result != ReadResult::NoMatch, "read line found no line");
    if (size == 0) return;  // no room to store anything
    checkEnd(result == ReadResult::EndOfInput, endedBefore);
    if (result == ReadResult::EndOfInput) {
      for (char c : field) require(c == fill, "a read at the end of the input changed its field");
      return;
    }
    require(std::memchr(field.data(), '\0', size) != nullptr, "a line was stored without a NUL");
    if (fill_ < 0) return;  // every byte value is typed somewhere: the stored length cannot be told

    // What was stored ends at its NUL, the last byte that is not the fill;
    // nothing after it was touched.
    std::size_t length = size;
    while (length > 0 && field[length - 1] == fill) --length;
    require(length > 0 && field[length - 1] == '\0', "a line did not end in a NUL, or bytes after it were touched");
    --length;
    require(length <= size - 1, "a line took more than its field holds");
    std::string_view stored(field.data(), length);
    // A typed NUL ends the text: whatever was taken after it is stored as NULs.
    std::size_t nul = stored.find('\0');
    require(nul == std::string_view::npos || stored.find_first_not_of('\0', nul) == std::string_view::npos,
            "a byte typed after a NUL was stored");
    const std::string_view typed = locate(stored, size);
    std::size_t lineBreak = typed.find('\n');
    require(lineBreak == std::string_view::npos || lineBreak == length - 1, "a line went on past its line break");
    // A line that neither filled its field nor ended in its line break was
    // cut short by the end of the input.
    if (length < size - 1 && (length == 0 || typed.back() != '\n')) {
      require(input_.ended(), "a line stopped short with input left");
      mustEnd_ = true;
    }
  }

  // The bytes a line read took must be the stream's next bytes at or after
  // what was taken before, at the start of a line when pending input was
  // just discarded. They match what was stored up to and with the first NUL;
  // the bytes after it are not kept. Returns them as they were typed.
  std::string_view locate(std::string_view stored, std::size_t fieldSize) {
    if (stored.empty()) return stored;
    std::string_view stream = std::string_view(read_).substr(0, readLength(input_.handedOut()));
    std::size_t nul = stored.find('\0');
    std::string_view kept = nul == std::string_view::npos ? stored : stored.substr(0, nul + 1);
    // Where a NUL hides what was typed, the bytes taken must still read as
    // one line: no line break before their last byte, and one at the end
    // unless the field is full or the input ends there.
    auto unfit = [&](std::size_t at) {
      if (atLineStart_ && at > 0 && stream[at - 1] != '\n') return true;
      if (at + stored.size() > stream.size()) return true;
      std::string_view taken = stream.substr(at, stored.size());
      std::size_t lineBreak = taken.find('\n');
      if (lineBreak != std::string_view::npos && lineBreak + 1 != taken.size()) return true;
      bool cutShort = taken.size() < fieldSize - 1 && lineBreak == std::string_view::npos;
      return cutShort && at + taken.size() != read_.size();
    };
    std::size_t at = stream.find(kept, cursor_);
    while (at != std::string_view::npos && unfit(at)) at = stream.find(kept, at + 1);
    require(at != std::string_view::npos, atLineStart_ ? "a line read after a discard did not start a line"
                                                       : "a line read is not the next text of the input");
    cursor_ = at + stored.size();
    return stream.substr(at, stored.size());
  }

  // How many bytes of read_ the first `handedOut` bytes of the stream make.
  std::size_t readLength(std::size_t handedOut) const {
    const std::string_view stream = controls_.stream;
    std::size_t length = 0;
    for (std::size_t at = 0; at < handedOut && at < stream.size(); ++at) {
      if (stream[at] == '\r' && at + 1 < stream.size() && stream[at + 1] == '\n') continue;
      ++length;
    }
    return length;
  }

  template <typename Number>
  void readNumber(Number before) {
    Number target = before;
    bool endedBefore = input_.ended();
    ReadResult result = console_->readNumber(target);
    checkEnd(result == ReadResult::EndOfInput, endedBefore);
    if (result != ReadResult::Taken) require(target == before, "a number that was not read changed its target");
    // What did not match is still there to be read.
    if (result == ReadResult::NoMatch) require(cursor_ < read_.size(), "no match with no input left");
    if (result == ReadResult::Taken) ++cursor_;
    trace_.add("number " + describe(result) + " " + std::to_string(target));
  }

  void readDate() {
    const desk::DateFields before{-7, -8, -9};
    desk::DateFields date = before;
    bool endedBefore = input_.ended();
    int converted = console_->readDate(date);
    require(converted >= -1 && converted <= 3, "read date converted an impossible count");
    checkEnd(converted == -1, endedBefore);
    if (converted < 1) require(date.day == before.day, "an unread day changed");
    if (converted < 2) require(date.month == before.month, "an unread month changed");
    if (converted < 3) require(date.year == before.year, "an unread year changed");
    if (converted > 0) ++cursor_;
    trace_.add("date " + std::to_string(converted) + " " + std::to_string(date.day) + "/" +
               std::to_string(date.month) + "/" + std::to_string(date.year));
  }

  const Controls& controls_;
  std::string written_;  // every text given to write, in order
  ScreenOutput screen_;
  ScriptedInput input_;
  std::unique_ptr<desk::Console> console_;  // large: its input buffer is 64 KiB
  Trace trace_;
  std::string read_;         // the stream as the readers take it: each CR LF an LF
  int fill_ = -1;            // a byte value absent from the stream, if any
  std::size_t cursor_ = 0;    // no byte before this has been left untaken by the reads
  bool atLineStart_ = true;   // pending input was just discarded (or nothing was read yet)
  bool mustEnd_ = false;      // a line was cut short by the end of the input
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Controls controls = parseInput(data, size);
  Trace chunked = Run(controls, true).play();
  Trace whole = Run(controls, false).play();
  require(chunked.entries.size() == whole.entries.size(), "the runs took different numbers of steps");
  for (std::size_t i = 0; i < chunked.entries.size(); ++i) {
    if (chunked.entries[i] != whole.entries[i]) {
      std::fprintf(stderr, "step %zu read differently:\n  in chunks: %s\n  whole:     %s\n", i,
                   chunked.entries[i].c_str(), whole.entries[i].c_str());
      fault("what was read depends on how the input was split");
    }
  }
  return 0;
}
