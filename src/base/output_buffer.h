// One gathering buffer for everything the programs write in many small
// pieces: the screen, View's listing, lending-register's results and a
// delete's scratch file all go through an OutputBuffer.
//
// Calling sequence:
//
//   OutputBuffer out(sink);
//   out.append(bytes);                          // any length, as often as needed
//   out.filledTo(putRow(out.room(), ...));      // or a piece formatted in place
//   if (!out.flush()) ...                       // the sink refused a write
//
// Pieces are gathered in a buffer of a fixed size and handed to the sink in
// writes of about 64 KiB, so that output of any length takes the same memory
// and few system calls; bytes as large as the buffer go to the sink in one
// write of their own, uncopied.
//
// A write that the sink refuses is remembered: later pieces are dropped and
// flush() returns false, so that a caller may check once at its end, or
// after each piece to stop early. What the failure was is the sink's to tell.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace desk {

// Where an OutputBuffer's bytes go: the standard output, a file.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes every byte or returns false.
  virtual bool writeAll(const char* bytes, std::size_t count) = 0;
};

class OutputBuffer {
 public:
  // The most that one piece formatted in place may take.
  static constexpr std::size_t kPieceMaxSize = 4096;

  explicit OutputBuffer(ByteSink& sink);
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  void append(std::string_view bytes);
  void append(std::span<const unsigned char> bytes) {
    append(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  // Where the next piece goes, with room for kPieceMaxSize bytes; then
  // filledTo() takes the end of what was put there.
  char* room() { return text_.get() + used_; }
  void filledTo(const char* end) {
    used_ = static_cast<std::size_t>(end - text_.get());
    if (used_ >= kFlushAt) flush();
  }

  // Hands what is gathered to the sink; false when this or an earlier write
  // failed.
  bool flush();
  bool failed() const { return failed_; }
  bool empty() const { return used_ == 0; }

 private:
  static constexpr std::size_t kFlushAt = 64 * 1024;
  static constexpr std::size_t kCapacity = kFlushAt + kPieceMaxSize;
  ByteSink& sink_;
  std::unique_ptr<char[]> text_;
  std::size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace desk
