#pragma once
// A TCP connection to the server: messages go out each followed by one NUL;
// what comes in is cut into frames. Used by one thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/FrameSplitter.h"

namespace parlo::cli {

class ServerConnection {
 public:
  // Connects to host (a name or an address) and port; on failure returns null
  // and says why in `error`.
  static std::unique_ptr<ServerConnection> open(const std::string& host, uint16_t port, std::string& error);
  ~ServerConnection();
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  // For poll(2).
  int fd() const { return fd_; }

  // Sends the message and its NUL, blocking until all is written. False when
  // the connection has failed.
  bool send(std::string_view message);

  enum class ReadResult { data, closed, failed };
  // One read; appends the frames it completed to `frames`. Call when fd() is
  // readable.
  ReadResult read(std::vector<std::string>& frames);

  // Bytes received after the last whole frame.
  std::string pending() const { return splitter_.pending(); }
  // The errno of the last failed read.
  int readError() const { return readError_; }

 private:
  explicit ServerConnection(int fd) : fd_(fd) {}

  const int fd_;
  FrameSplitter splitter_;
  int readError_ = 0;
};

}  // namespace parlo::cli
