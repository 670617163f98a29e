// A console in memory for unit tests of the Console and the screens.
//
// MemoryInput hands out given chunks, one per readSome(), the way the system
// would: a terminal delivers one line per read, a pipe whatever it holds. An
// empty chunk is an end of input; chunks after it are handed out only if the
// Console asks again, which shows whether the end stays ended. Every call
// the Console makes on the input is logged together with what had reached
// the screen at that moment, so tests see both the order of hidden mode,
// fetches and key waits and that a prompt was out before its read.
#pragma once

#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"

namespace desk::testing {

// A terminal's output: a clear and an erase are its escape sequences, queued
// with the text around them (ConsoleOutput's own way).
class MemoryOutput : public ConsoleOutput {
 public:
  bool writeAll(const char* bytes, std::size_t count) override {
    shown.append(bytes, count);
    ++writes;
    return true;
  }
  std::string shown;       // every byte handed to the system, in order
  std::size_t writes = 0;  // how many writes handed them over
};

// How the system delivers a text to the Console.
enum class Delivery {
  AllAtOnce,   // one read gets everything, as from a file or a full pipe
  LineByLine,  // one read per line, as from a terminal
  ByteByByte,  // one byte per read, as a slow pipe may do
};

inline const char* deliveryName(Delivery delivery) {
  switch (delivery) {
    case Delivery::AllAtOnce: return "AllAtOnce";
    case Delivery::LineByLine: return "LineByLine";
    case Delivery::ByteByByte: return "ByteByByte";
  }
  return "?";
}

// Deliveries print by name in test output.
inline void PrintTo(Delivery delivery, std::ostream* os) { *os << deliveryName(delivery); }

// The chunks in which `text` arrives; the input ends after the last.
inline std::vector<std::string> chunksOf(std::string_view text, Delivery delivery) {
  std::vector<std::string> chunks;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t length = text.size() - start;
    if (delivery == Delivery::ByteByByte) {
      length = 1;
    } else if (delivery == Delivery::LineByLine) {
      std::size_t lineEnd = text.find('\n', start);
      if (lineEnd != std::string_view::npos) length = lineEnd + 1 - start;
    }
    chunks.emplace_back(text.substr(start, length));
    start += length;
  }
  return chunks;
}

class MemoryInput : public ConsoleInput {
 public:
  struct Event {
    std::string what;   // "fetch", "hide", "show" or "key"
    std::string shown;  // the screen's bytes at that moment
    bool operator==(const Event&) const = default;
  };

  explicit MemoryInput(const MemoryOutput& screen, std::vector<std::string> chunks = {})
      : screen_(screen), chunks_(std::move(chunks)) {}

  std::size_t readSome(char* buffer, std::size_t capacity) override {
    log("fetch");
    lastFetchAt = buffer;
    lastFetchCount = 0;
    if (next_ == chunks_.size()) return 0;
    std::string& chunk = chunks_[next_];
    std::size_t count = chunk.size() < capacity ? chunk.size() : capacity;
    std::memcpy(buffer, chunk.data(), count);
    chunk.erase(0, count);
    if (chunk.empty() || count == 0) ++next_;
    lastFetchCount = count;
    return count;
  }
  void beginHiddenInput() override {
    log("hide");
    hidden = true;
  }
  void endHiddenInput() override {
    log("show");
    hidden = false;
  }
  void waitForKey() override { log("key"); }

  std::vector<std::string> calls() const {
    std::vector<std::string> names;
    for (const Event& event : events) names.push_back(event.what);
    return names;
  }

  std::vector<Event> events;
  bool hidden = false;
  // Where the Console asked the last fetch to go (its own buffer) and how
  // many bytes were put there, so a test can look at what it leaves behind.
  const char* lastFetchAt = nullptr;
  std::size_t lastFetchCount = 0;

 private:
  void log(const char* what) { events.push_back({what, screen_.shown}); }

  const MemoryOutput& screen_;
  std::vector<std::string> chunks_;
  std::size_t next_ = 0;
};

// A Console over memory: `console` reads `input` and writes `output`.
struct MemoryConsole {
  explicit MemoryConsole(std::vector<std::string> chunks = {}) : input(output, std::move(chunks)) {}
  MemoryConsole(std::string_view text, Delivery delivery) : MemoryConsole(chunksOf(text, delivery)) {}

  MemoryOutput output;
  MemoryInput input;
  Console console{input, output};
};

}  // namespace desk::testing
