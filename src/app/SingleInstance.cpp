#include "app/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace parlo::app {

namespace {
constexpr const char* kName = "parloSocketServerBasic";

std::string runtimeDir() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  return dir && *dir ? dir : "/tmp";
}

// A short stable name for a folder: FNV-1a over its canonical path. The
// path itself could be longer than a Unix socket address allows.
std::string homeKey(const std::filesystem::path& home) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(home, ec), ec);
  uint64_t hash = 1469598103934665603ULL;
  for (unsigned char c : canonical.string()) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  return addr;
}
}  // namespace

SingleInstance::SingleInstance(const std::filesystem::path& home) {
  std::string base = runtimeDir() + "/" + kName + "-" + homeKey(home);
  lockPath_ = base + ".lock";
  socketPath_ = base + ".sock";
}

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
  std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(lockFd_, 0) == 0) {
    [[maybe_unused]] ssize_t n = ::pwrite(lockFd_, pid.data(), pid.size(), 0);
  }
  return true;
}

std::optional<pid_t> SingleInstance::runningPid() const {
  int fd = ::open(lockPath_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[32];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  pid_t pid = 0;
  if (n <= 0 || std::from_chars(buf, buf + n, pid).ec != std::errc() || pid <= 0) return std::nullopt;
  return pid;
}

bool SingleInstance::copyRunning() const {
  int fd = ::open(lockPath_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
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

bool SingleInstance::waitUntilEnded(std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (copyRunning()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::usleep(20000);
  }
  return true;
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
