#include "app/SingleInstance.h"

#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <fcntl.h>

#include <cstdlib>
#include <cstring>

namespace parlo::app {

namespace {
constexpr const char* kName = "parloSocketServerBasic";

std::string runtimeDir() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  return dir && *dir ? dir : "/tmp";
}

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  return addr;
}
}  // namespace

SingleInstance::SingleInstance()
    : lockPath_(runtimeDir() + "/" + kName + ".lock"), socketPath_(runtimeDir() + "/" + kName + ".sock") {}

SingleInstance::~SingleInstance() {
  stopListening();
  if (lockFd_ >= 0) ::close(lockFd_);
}

void SingleInstance::stopListening() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(socketPath_.c_str());
    listenFd_ = -1;
  }
}

bool SingleInstance::acquire() {
  lockFd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ < 0) return true;  // no place for a lock: run without the check
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd_);
    lockFd_ = -1;
    return false;
  }
  return true;
}

bool SingleInstance::sendToRunning(const std::string& command) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr = addressOf(socketPath_);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::write(fd, command.data(), command.size()) == static_cast<ssize_t>(command.size());
  ::close(fd);
  return ok;
}

void SingleInstance::listen(std::function<void(const std::string&)> onCommand) {
  ::unlink(socketPath_.c_str());
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr = addressOf(socketPath_);
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 4) != 0)
    return;
  thread_ = std::thread([this, onCommand = std::move(onCommand)] {
    while (!stop_) {
      pollfd p{listenFd_, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      char buf[64];
      pollfd c{fd, POLLIN, 0};
      ssize_t n = ::poll(&c, 1, 1000) > 0 ? ::read(fd, buf, sizeof buf) : 0;
      ::close(fd);
      if (n > 0) onCommand(std::string(buf, static_cast<size_t>(n)));
    }
  });
}

}  // namespace parlo::app
