/*
 * Opens a file, checks on the open descriptor that it is a regular one, and hands the descriptor
 * to an object whose destructor closes it.
 */
#include "http/OpenFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace parlo::http {

std::shared_ptr<const OpenFile> OpenFile::open(const std::filesystem::path& path) {
  // Non-blocking: a pipe put in the file's place must not hold the thread up.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw std::runtime_error(std::strerror(errno));
  struct stat st {};
  // A directory can be opened for reading, so the type check turns it into EINVAL. The error is
  // kept in a variable because close may change errno.
  int error = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (error != 0) {
    ::close(fd);
    throw std::runtime_error(std::strerror(error));
  }
  return std::shared_ptr<const OpenFile>(new OpenFile(fd, static_cast<uint64_t>(st.st_size), path));
}

OpenFile::OpenFile(int fd, uint64_t size, std::filesystem::path path) : fd_(fd), size_(size), path_(std::move(path)) {}

OpenFile::~OpenFile() { ::close(fd_); }

}  // namespace parlo::http
