#pragma once
// Shows the frames the server sends as lines a person can read. Used by the
// session's one thread.
#include <ostream>
#include <string>
#include <string_view>

namespace parlo::cli {

// The readable form of one frame: one or more lines (joined by '\n', no final
// break), each message line starting with "<< ". Answers and notices this
// client knows are put in words; anything else is shown as its raw XML.
std::string describeFrame(std::string_view frame);

// The frame as it came, after "<< ", its CR LF line breaks written as '\n'.
std::string rawFrame(std::string_view frame);

class MessagePrinter {
 public:
  // `raw`: show every frame as raw XML instead of in words.
  MessagePrinter(std::ostream& out, bool raw) : out_(out), raw_(raw) {}

  // Writes the frame's lines and flushes, so that a reader at the other end
  // of a pipe sees them at once. Empty frames show nothing.
  void print(std::string_view frame);

 private:
  std::ostream& out_;
  const bool raw_;
};

}  // namespace parlo::cli
