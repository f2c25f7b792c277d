/*
 * Drives a non-blocking hiredis context with its own poll loop, so that each wait has a time limit
 * and can be cut short through an eventfd polled beside the socket. open() connects and proves the
 * link with a round trip; after that append() fills the output buffer, serve() moves bytes both
 * ways, and nextReply() takes whole replies out of what was read.
 */
#include "cluster/StoreConnection.h"

#include <hiredis/hiredis.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace parlo::cluster {

namespace {

// Never negative, because poll takes a negative time-out as "wait for ever"; 0.4 ms left counts as
// 1 ms.
std::chrono::milliseconds left(StoreClock::time_point deadline) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - StoreClock::now());
  return std::max(ms, std::chrono::milliseconds(0));
}

std::string contextError(const redisContext* c, const char* fallback) {
  return c && c->err && c->errstr[0] ? std::string(c->errstr) : std::string(fallback);
}

}  // namespace

int makeWakeFd() { return eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

// The writes add up in the eventfd's counter, so several signals before a drain make one wake-up.
// A write fails for a full counter only when the descriptor is readable already, so the result
// does not matter.
void signalWakeFd(int fd) {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

void drainWakeFd(int fd) {
  uint64_t count = 0;
  // One read sets the counter back to zero, whatever it held; being non-blocking, it returns at
  // once when there was no signal.
  [[maybe_unused]] ssize_t n = ::read(fd, &count, sizeof count);
}

StoreConnection::~StoreConnection() {
  if (context_) redisFree(context_);
}

// Called once per object: context_ is overwritten here, and after a failure it stays for the
// destructor to free.
bool StoreConnection::open(const StoreAddress& address, const std::string& password, StoreClock::time_point deadline,
                           int wakeFd, const std::function<bool()>& abandon, std::string& error) {
  // A host name is resolved here, blocking this thread (not the caller's).
  context_ = address.isUnix() ? redisConnectUnixNonBlock(address.unixPath.c_str())
                              : redisConnectNonBlock(address.host.c_str(), address.port);
  if (!context_ || context_->err) {
    error = contextError(context_, "out of memory");
    return false;
  }
  // The connect is under way: it is done when the socket turns writable.
  for (;;) {
    pollfd fds[2] = {{context_->fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
    int n = ::poll(fds, 2, static_cast<int>(left(deadline).count()));
    if (n < 0 && errno != EINTR) {
      error = std::strerror(errno);
      return false;
    }
    if (n > 0 && fds[1].revents) {
      drainWakeFd(wakeFd);
      if (abandon()) {
        error = "the link is closing";
        return false;
      }
    }
    // An error or hang-up ends the wait too; SO_ERROR below tells a made connection from a refused
    // one.
    if (n > 0 && fds[0].revents) break;
    if (StoreClock::now() >= deadline) {
      error = "no connection within the time allowed";
      return false;
    }
  }
  int soError = 0;
  socklen_t len = sizeof soError;
  if (getsockopt(context_->fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0 || soError != 0) {
    error = std::strerror(soError ? soError : errno);
    return false;
  }
  // One reply for the PING and one more for AUTH. Both are queued before anything is sent, and
  // roundTrip() stops at the first error, so a refused AUTH is what gets reported.
  size_t replies = 1;
  if (!password.empty()) {
    append({"AUTH", password});
    ++replies;
  }
  append({"PING"});
  std::optional<StoreReply> pong = roundTrip(deadline, wakeFd, abandon, replies, error);
  return pong.has_value();
}

std::optional<StoreReply> StoreConnection::roundTrip(StoreClock::time_point deadline, int wakeFd,
                                                     const std::function<bool()>& abandon, size_t replies,
                                                     std::string& error) {
  std::optional<StoreReply> last;
  while (replies > 0) {
    while (auto r = nextReply(error)) {
      // AUTH refused, or a store that wants a password it was not given
      // (NOAUTH): the store's own words, which never hold the password.
      if (r->isError()) {
        error = "the store refused the connection: " + r->text;
        return std::nullopt;
      }
      last = std::move(r);
      if (--replies == 0) return last;
    }
    // nextReply() returns nothing both for an incomplete reply and for a broken one; only the
    // error text tells them apart, so `error` must be empty when this is called.
    if (!error.empty()) return std::nullopt;
    if (StoreClock::now() >= deadline) {
      error = "no answer within the time allowed";
      return std::nullopt;
    }
    Io io = serve(left(deadline), wakeFd, error);
    if (io == Io::Broken) return std::nullopt;
    // A wake for another reason goes round again under the same deadline.
    if (io == Io::Woken && abandon()) {
      error = "the link is closing";
      return std::nullopt;
    }
  }
  return last;
}

void StoreConnection::append(const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  std::vector<size_t> lengths;
  for (const std::string& a : args) {
    argv.push_back(a.data());
    lengths.push_back(a.size());
  }
  // The lengths let arguments hold zero bytes. hiredis formats the command into its own buffer
  // here, so the pointers need not outlive the call; serve() does the sending.
  redisAppendCommandArgv(context_, static_cast<int>(args.size()), argv.data(), lengths.data());
}

bool StoreConnection::outputPending() const { return context_->obuf && sdslen(context_->obuf) > 0; }

StoreConnection::Io StoreConnection::serve(std::chrono::milliseconds wait, int wakeFd, std::string& error) {
  // POLLOUT is asked for only with output waiting: an idle socket is nearly always writable, and
  // poll would return at once each time.
  auto events = static_cast<short>(POLLIN | (outputPending() ? POLLOUT : 0));
  pollfd fds[2] = {{context_->fd, events, 0}, {wakeFd, POLLIN, 0}};
  if (::poll(fds, 2, static_cast<int>(wait.count())) < 0 && errno != EINTR) {
    error = std::strerror(errno);
    return Io::Broken;
  }
  if (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) {
    int done = 0;
    while (outputPending() && !done) {
      if (redisBufferWrite(context_, &done) != REDIS_OK) {
        error = contextError(context_, "the write failed");
        return Io::Broken;
      }
      if (!done && outputPending()) break;  // the socket is full: the next wait goes on
    }
  }
  // Errors and hang-ups are read as well, so that hiredis reports the break. One read per call is
  // enough, since bytes left in the socket make the next poll return immediately.
  if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
    if (redisBufferRead(context_) != REDIS_OK) {
      error = contextError(context_, "the connection was closed");
      return Io::Broken;
    }
  }
  // Looked at last, so a wake-up does not hold back socket traffic that was ready in the same
  // turn.
  if (fds[1].revents) {
    drainWakeFd(wakeFd);
    return Io::Woken;
  }
  return Io::Ready;
}

std::optional<StoreReply> StoreConnection::nextReply(std::string& error) {
  void* raw = nullptr;
  // Parses only bytes that serve() has already read and does not touch the socket; a null reply
  // means that more bytes are needed.
  if (redisGetReplyFromReader(context_, &raw) != REDIS_OK) {
    error = contextError(context_, "the store's answer could not be read");
    return std::nullopt;
  }
  if (!raw) return std::nullopt;
  auto* reply = static_cast<redisReply*>(raw);
  StoreReply r = StoreReply::fromRedis(*reply);
  freeReplyObject(reply);
  return r;
}

}  // namespace parlo::cluster
