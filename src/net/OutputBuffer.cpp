#include "net/OutputBuffer.h"

#include <algorithm>

namespace parlo::net {

namespace {
// At most this much room is made for a new burst at once (more grows).
constexpr size_t kMostBurstRoom = 64 * 1024;
}  // namespace

void OutputBuffer::release() {
  if (block_) lastBurst_ = end_;
  block_.reset();
  begin_ = end_ = capacity_ = 0;
}

void OutputBuffer::makeRoom(size_t more) {
  const size_t pending = size();
  if (block_ && begin_ >= pending && pending + more <= capacity_) {
    // At least as much is written as is left: moving the rest to the front
    // costs no more than writing it did.
    std::memcpy(block_.get(), data(), pending);
    begin_ = 0;
    end_ = pending;
    return;
  }
  size_t capacity = pending + more;
  if (block_)
    capacity = std::max(capacity, 2 * capacity_);
  else
    capacity = std::max(capacity, std::min(lastBurst_, kMostBurstRoom));
  auto block = std::make_unique_for_overwrite<char[]>(capacity);
  if (pending > 0) std::memcpy(block.get(), data(), pending);
  block_ = std::move(block);
  begin_ = 0;
  end_ = pending;
  capacity_ = capacity;
}

}  // namespace parlo::net
