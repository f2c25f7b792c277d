#pragma once
// The bytes a connection still has to write: one heap block, filled at its
// end and written from its front. Appending is inline and allocates nothing
// while there is room (a room's notice is appended once for each member).
// The block is given back as soon as everything in it is written, so an idle
// connection holds none, and the next one is made as large as the last
// burst was (up to a bound), so that a burst does not grow it step by step.
// Not thread safe: its connection's lock guards it.
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace parlo::net {

class OutputBuffer {
 public:
  bool empty() const { return begin_ == end_; }
  // Bytes still to go, from data() on.
  size_t size() const { return end_ - begin_; }
  const char* data() const { return block_.get() + begin_; }

  void append(std::string_view bytes) { append(std::string_view(), bytes); }
  // A header and what follows it, with room made for both at once.
  void append(std::string_view head, std::string_view bytes) {
    const size_t more = head.size() + bytes.size();
    if (capacity_ - end_ < more) makeRoom(more);
    if (!head.empty()) std::memcpy(block_.get() + end_, head.data(), head.size());
    if (!bytes.empty()) std::memcpy(block_.get() + end_ + head.size(), bytes.data(), bytes.size());
    end_ += more;
  }
  // `n` bytes from the front were written; the block goes once all were.
  void consume(size_t n) {
    begin_ += n;
    if (begin_ == end_) release();
  }
  // Drops what is still to go and gives the block back.
  void release();

 private:
  // Room for `more` bytes after the end: a new block for a new burst; for a
  // long backlog, its written front dropped, in place or in a block twice
  // as large that takes only the bytes still to go.
  void makeRoom(size_t more);

  std::unique_ptr<char[]> block_;
  size_t begin_ = 0;
  size_t end_ = 0;
  size_t capacity_ = 0;
  size_t lastBurst_ = 0;  // bytes appended to the last block before it was given back
};

}  // namespace parlo::net
