#include "net/OutputBuffer.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace parlo::net {

namespace {
// At most this much room is made for a new burst at once (more grows).
constexpr size_t kMostBurstRoom = 64 * 1024;

// Blocks this small are all made this size, and a thread keeps the ones it
// gives back for the next ones it makes: a turn of an I/O thread fills and
// empties one for each connection it answers, more than the C library keeps
// at hand for a thread, which then takes the slow way for each.
constexpr size_t kSmallBlockBytes = 512;
constexpr size_t kKeptSmallBlocks = 64;

// Set once this thread's kept blocks are gone (the thread ends): blocks given
// back later are freed. Trivially destroyed, so still readable then.
thread_local bool threadEnding = false;

struct KeptBlocks {
  std::vector<std::unique_ptr<char[]>> blocks;
  ~KeptBlocks() { threadEnding = true; }
};
thread_local KeptBlocks kept;

std::unique_ptr<char[]> makeBlock(size_t capacity) {
  if (capacity != kSmallBlockBytes || threadEnding || kept.blocks.empty())
    return std::make_unique_for_overwrite<char[]>(capacity);
  std::unique_ptr<char[]> block = std::move(kept.blocks.back());
  kept.blocks.pop_back();
  return block;
}

void giveBack(std::unique_ptr<char[]> block, size_t capacity) {
  if (block && capacity == kSmallBlockBytes && !threadEnding && kept.blocks.size() < kKeptSmallBlocks)
    kept.blocks.push_back(std::move(block));
}
}  // namespace

void OutputBuffer::release() {
  if (block_) lastBurst_ = end_;
  giveBack(std::move(block_), capacity_);
  begin_ = end_ = capacity_ = 0;
}

OutputBuffer::~OutputBuffer() { giveBack(std::move(block_), capacity_); }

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
  capacity = std::max(capacity, kSmallBlockBytes);
  auto block = makeBlock(capacity);
  if (pending > 0) std::memcpy(block.get(), data(), pending);
  giveBack(std::exchange(block_, std::move(block)), capacity_);
  begin_ = 0;
  end_ = pending;
  capacity_ = capacity;
}

}  // namespace parlo::net
