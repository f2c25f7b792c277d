/*
 * Keeps one copy running per home folder and carries short commands to it. The lock alone decides
 * who runs; the pid in the lock file is only information, and the socket only carries commands.
 * The running copy calls acquire(), then listen(); a later start that fails to acquire uses
 * sendToRunning() and can follow the other's end through the lock with waitUntilEnded().
 */
#include "app/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace parlo::app {

namespace {
constexpr const char* kName = "parloSocketServerBasic";

// Strictly less, to leave room for the terminating zero: with the 108 bytes Linux gives sun_path,
// 107 characters fit.
bool fitsSocketAddress(const std::string& path) { return path.size() < sizeof(sockaddr_un{}.sun_path); }

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  return addr;
}

// The user of the process at the other end of a connected Unix socket.
std::optional<uid_t> peerUid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return cred.uid;
}
}  // namespace

bool controlPeerAllowed(uid_t peer, uid_t self) { return peer == self || peer == 0; }

SingleInstance::SingleInstance(const std::filesystem::path& home) {
  std::error_code ec;
  // The canonical path makes a symlink and its target lead to the same lock and socket.
  std::filesystem::path canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(home, ec), ec);
  lockPath_ = (canonical / (std::string(kName) + ".lock")).string();
  socketPath_ = (canonical / (std::string(kName) + ".sock")).string();
  if (!fitsSocketAddress(socketPath_)) homeFd_ = ::open(canonical.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

SingleInstance::~SingleInstance() {
  stopListening();
  if (lockFd_ >= 0) ::close(lockFd_);
  if (homeFd_ >= 0) ::close(homeFd_);
}

std::string SingleInstance::socketAddress() const {
  if (fitsSocketAddress(socketPath_) || homeFd_ < 0) return socketPath_;
  return "/proc/self/fd/" + std::to_string(homeFd_) + "/" + kName + ".sock";
}

// The thread polls listenFd_, so it is joined before the descriptor is closed. It sees stop_ after
// its current wait, 200 ms when idle. Not to be called from onCommand, where the thread would join
// itself. A second call, as from the destructor, finds nothing left to do.
void SingleInstance::stopListening() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  // Only an instance that opened the socket removes the file; a refused start leaves the running
  // copy's alone.
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(socketPath_.c_str());
    listenFd_ = -1;
  }
}

bool SingleInstance::acquire() {
  // No O_TRUNC: the file may hold the running copy's pid, so it is emptied only once the lock is
  // ours. The kernel drops the lock when the process ends, even by a crash, so a leftover file
  // blocks nobody.
  lockFd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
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

// The file outlives its writer, so the pid means something only while copyRunning() is true.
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
  // A shared lock is enough to run into the holder's exclusive one, and two probes do not take
  // each other for a running copy. Closing the descriptor gives the probe's lock back.
  bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// True means the command was written to the socket, not that it was carried out: no answer is
// read.
bool SingleInstance::sendToRunning(const std::string& command) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr = addressOf(socketAddress());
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

// Call after acquire() has succeeded: the unlink clears a socket file left by a crash, on which
// bind would fail, but would also remove a live copy's. If the socket cannot be set up, no thread
// starts and the server runs without commands.
void SingleInstance::listen(std::function<void(const std::string&)> onCommand) {
  ::unlink(socketPath_.c_str());
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr = addressOf(socketAddress());
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 4) != 0)
    return;
  thread_ = std::thread([this, onCommand = std::move(onCommand)] {
    const uid_t self = ::geteuid();
    while (!stop_) {
      pollfd p{listenFd_, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::optional<uid_t> peer = peerUid(fd);
      if (!peer || !controlPeerAllowed(*peer, self)) {
        ::close(fd);
        continue;
      }
      char buf[64];
      pollfd c{fd, POLLIN, 0};
      // One read of at most 64 bytes is the whole command. A peer that sends nothing delays the
      // loop by a second at most.
      ssize_t n = ::poll(&c, 1, 1000) > 0 ? ::read(fd, buf, sizeof buf) : 0;
      ::close(fd);
      if (n > 0) onCommand(std::string(buf, static_cast<size_t>(n)));
    }
  });
}

}  // namespace parlo::app
