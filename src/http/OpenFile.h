#pragma once
// A file opened for reading, as an answer sends it: the handler opens it
// (so that a file it cannot read is its own failure, with its own line and
// answer), the connection sends it from the same descriptor, and the size
// taken at the open is the answer's length. Closed with its last owner.
//
// Threads: opened on the thread that handles the request, then read by the
// I/O thread; the descriptor and size never change.
#include <cstdint>
#include <filesystem>
#include <memory>

namespace parlo::http {

class OpenFile {
 public:
  // Opens `path` for reading and takes its size. Throws std::runtime_error
  // with the system's message when it cannot be opened or is not a regular file.
  static std::shared_ptr<const OpenFile> open(const std::filesystem::path& path);
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int fd() const { return fd_; }
  uint64_t size() const { return size_; }
  // The path it was opened by (its name goes out as the attachment's name).
  const std::filesystem::path& path() const { return path_; }

 private:
  OpenFile(int fd, uint64_t size, std::filesystem::path path);
  const int fd_;
  const uint64_t size_;
  const std::filesystem::path path_;
};

}  // namespace parlo::http
