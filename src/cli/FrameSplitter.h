#pragma once
// Cuts the bytes the server sends into frames. Each server frame ends with one
// NUL followed by CR LF; the line break is taken off the start of the next
// frame, wherever the reads happened to split it. Not thread safe.
#include <string>
#include <string_view>
#include <vector>

namespace parlo::cli {

class FrameSplitter {
 public:
  // Appends every frame completed by `bytes` (without its NUL) to `frames`.
  void feed(std::string_view bytes, std::vector<std::string>& frames);
  // What arrived after the last NUL, line breaks at its start left out.
  std::string pending() const;

 private:
  std::string buffer_;
};

}  // namespace parlo::cli
