/*
 * Gathers pieces in one buffer and empties it on reaching 65536 bytes, which keeps 4096 free for
 * room().
 */
#include "base/output_buffer.h"

#include <cstring>

namespace desk {

OutputBuffer::OutputBuffer(ByteSink& sink) : sink_(sink), text_(std::make_unique_for_overwrite<char[]>(kCapacity)) {}

void OutputBuffer::append(std::string_view bytes) {
  if (failed_ || bytes.empty()) return;
  if (bytes.size() <= kCapacity - used_) {
    std::memcpy(text_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    if (used_ >= kFlushAt) flush();
    return;
  }
  if (!flush()) return;
  if (bytes.size() < kCapacity) {
    // The buffer is empty now, so this call copies and goes no deeper.
    append(bytes);
    return;
  }
  failed_ = !sink_.writeAll(bytes.data(), bytes.size());
}

bool OutputBuffer::flush() {
  if (!failed_ && used_ > 0) failed_ = !sink_.writeAll(text_.get(), used_);
  // Reset even after a failure, so pieces formatted in place still fit.
  used_ = 0;
  return !failed_;
}

}  // namespace desk
