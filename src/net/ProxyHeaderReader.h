#pragma once
// Reads a PROXY header off a connection's socket and not one byte past it,
// so that what follows is read as the client's own stream. Peeks first, then
// takes exactly the bytes that belong to the header.
// Not thread safe: used by the thread serving the connection.
#include <string>

#include "net/ProxyHeader.h"

namespace parlo::net {

class ProxyHeaderReader {
 public:
  enum class Step {
    Waiting,  // more of the header is awaited
    Read,     // result() is the whole header, or why it is malformed
    Closed,   // the peer closed (or the socket failed) before the header was whole
  };
  // Reads what the socket holds now, without waiting.
  Step read(int fd);
  const proxy::Parse& result() const { return result_; }

 private:
  std::string taken_;  // bytes of the header taken off the socket so far
  proxy::Parse result_;
};

}  // namespace parlo::net
