/*
 * Drives HTTP connections as state machines on one epoll thread. The 64-bit tag of an epoll event
 * tells whether it concerns the wake eventfd, a listening socket or a connection. For a
 * connection, serve lets it make progress, and follow turns the resulting step into a new epoll
 * interest, a hand-over or a close. Answers made on other threads enter the mutex-guarded Answers
 * box, whose eventfd wakes the loop to take them. The connection table and the per-address counts
 * belong to the I/O thread and have no lock.
 */
#include "http/HttpIoLoop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace parlo::http {

namespace {
constexpr uint64_t kWakeTag = 0;  // then one tag per listener, then the connections
constexpr int kEventsPerWait = 128;
// Bounds one listener's turn so that a rush of new clients cannot starve open connections; epoll
// is level-triggered here, so the next wait reports what is still queued.
constexpr int kAcceptsPerTurn = 64;
// How often deadlines are checked (and accepting resumes after running out of descriptors).
constexpr std::chrono::milliseconds kSweepInterval{250};

uint32_t eventsFor(HttpConnection::Step step) {
  switch (step) {
    case HttpConnection::Step::Read: return EPOLLIN;
    case HttpConnection::Step::Write: return EPOLLOUT;
    // An interest of 0 still lets EPOLLERR and EPOLLHUP through, which epoll reports unasked.
    default: return 0;  // waiting for the handler: only a failure is reported
  }
}
}  // namespace

HttpIoLoop::Answers::Answers() : wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (wakeFd_ < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
}

HttpIoLoop::Answers::~Answers() { ::close(wakeFd_); }

void HttpIoLoop::Answers::deliver(uint64_t id, AnswerOutput answer) {
  {
    LockGuard lock(mutex_);
    if (stopped_) return;  // the answer (and its file) is dropped
    ready_.emplace_back(id, std::move(answer));
  }
  // The eventfd adds up writes, so several deliveries may cause a single wake; take therefore
  // empties the whole box.
  uint64_t one = 1;
  (void)::write(wakeFd_, &one, sizeof one);
}

bool HttpIoLoop::Answers::stopped() {
  LockGuard lock(mutex_);
  return stopped_;
}

void HttpIoLoop::Answers::stop() {
  // Declared outside the lock so that the dropped answers are destroyed after the mutex is
  // released. A second stop finds the box empty and does no harm.
  std::vector<std::pair<uint64_t, AnswerOutput>> dropped;
  {
    LockGuard lock(mutex_);
    stopped_ = true;
    dropped.swap(ready_);
  }
  uint64_t one = 1;
  (void)::write(wakeFd_, &one, sizeof one);
}

std::vector<std::pair<uint64_t, AnswerOutput>> HttpIoLoop::Answers::take() {
  // The counter is reset before the box is emptied. An answer delivered in between is taken now
  // and costs one extra wake; in the reverse order its wake could be cleared while it stays in the
  // box.
  uint64_t count = 0;
  (void)::read(wakeFd_, &count, sizeof count);
  LockGuard lock(mutex_);
  std::vector<std::pair<uint64_t, AnswerOutput>> out;
  out.swap(ready_);
  return out;
}

// With two listeners, tags 1 and 2 are their sockets and connection ids start at 3.
HttpIoLoop::HttpIoLoop(std::vector<Listener> listeners, std::string serverName, const HttpLimits& limits,
                       HandOver handOver, ConnectionEvent onConnect, ConnectionEvent onDisconnect, AdmitTest admit)
    : listeners_(std::move(listeners)),
      serverName_(std::move(serverName)),
      limits_(limits),
      handOver_(std::move(handOver)),
      onConnect_(std::move(onConnect)),
      onDisconnect_(std::move(onDisconnect)),
      admit_(std::move(admit)),
      answers_(std::make_shared<Answers>()),
      epollFd_(::epoll_create1(EPOLL_CLOEXEC)),
      nextId_(listeners_.size() + 1) {
  if (epollFd_ < 0) {
    // The destructor does not run when a constructor throws, so the sockets taken over are closed
    // here.
    for (auto& l : listeners_) ::close(l.fd);
    throw std::runtime_error(std::string("epoll_create1: ") + std::strerror(errno));
  }
  watch(EPOLL_CTL_ADD, answers_->wakeFd_, EPOLLIN, kWakeTag);
  for (size_t i = 0; i < listeners_.size(); ++i) watch(EPOLL_CTL_ADD, listeners_[i].fd, EPOLLIN, i + 1);
}

HttpIoLoop::~HttpIoLoop() {
  // The thread must have ended before its descriptors are closed, or it could go on using numbers
  // that have been given to something else.
  stop();
  for (auto& l : listeners_) ::close(l.fd);
  ::close(epollFd_);
}

void HttpIoLoop::start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

// Must not be called from a callback on the I/O thread, which would then join itself.
void HttpIoLoop::stop() {
  answers_->stop();
  if (thread_.joinable()) thread_.join();
}

void HttpIoLoop::watch(int op, int fd, uint32_t events, uint64_t tag) {
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = tag;
  ::epoll_ctl(epollFd_, op, fd, &ev);
}

void HttpIoLoop::run() {
  // A file sent to a client that went away must not raise SIGPIPE (sends
  // of the answer text say MSG_NOSIGNAL; sendfile cannot).
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  epoll_event events[kEventsPerWait];
  for (bool stopped = false; !stopped;) {
    // The timeout lets an idle loop reach the sweep; on EINTR n is -1, so the event loop below is
    // skipped and the sweep still gets its chance.
    int n = ::epoll_wait(epollFd_, events, kEventsPerWait, static_cast<int>(kSweepInterval.count()));
    if (n < 0 && errno != EINTR) break;
    Clock::time_point now = Clock::now();
    for (int i = 0; i < n && !stopped; ++i) {
      uint64_t tag = events[i].data.u64;
      if (tag == kWakeTag) {
        stopped = answers_->stopped();
        if (!stopped) takeAnswers(now);
      } else if (tag <= listeners_.size()) {
        accept(static_cast<size_t>(tag - 1), now);
      } else {
        serve(tag, events[i].events, now);
      }
    }
    if (!stopped && now >= nextSweep_) sweep(now);
  }
  // However the loop ended, open connections leave through close, so the announced ones still get
  // their onDisconnect.
  for (auto& [id, c] : connections_) c->resetOnClose();
  while (!connections_.empty()) close(connections_.begin());
}

void HttpIoLoop::accept(size_t listener, Clock::time_point now) {
  for (int turn = 0; turn < kAcceptsPerTurn; ++turn) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int fd = ::accept4(listeners_[listener].fd, reinterpret_cast<sockaddr*>(&peer), &length,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) pauseAccepting(now);
      // These two errors concern one attempt, so the next is tried; others, such as EAGAIN on an
      // empty queue, end the turn.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    char ip[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
    if (!admits(ip)) {
      ::close(fd);
      continue;
    }
    // Counted only once admitted; close takes the count back.
    ++perAddress_[ip];
    int one = 1;  // answers go out as whole writes
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Ids are not reused, unlike descriptors, so a late answer cannot reach a newer connection.
    uint64_t id = nextId_++;
    connections_.emplace(id, std::make_unique<HttpConnection>(fd, ip, listeners_[listener].port, serverName_,
                                                              limits_, now));
    watch(EPOLL_CTL_ADD, fd, EPOLLIN, id);
  }
}

bool HttpIoLoop::admits(const std::string& ip) {
  // With a cap of 64, the 64th connection finds a count of 63 and may stay, while the 65th finds
  // 64 and is refused.
  if (limits_.maxConnectionsPerAddress > 0) {
    auto it = perAddress_.find(ip);
    if (it != perAddress_.end() && it->second >= limits_.maxConnectionsPerAddress) return false;
  }
  if (!admit_) return true;
  try {
    return admit_(ip);
  } catch (...) {
    return false;  // undecided: the connection goes
  }
}

// The listening sockets stay readable while descriptors are short: they are
// left unwatched until the next sweep instead of waking the loop in vain.
void HttpIoLoop::pauseAccepting(Clock::time_point now) {
  // A second listener running short in the same batch finds the pause already set and does not
  // extend it.
  if (acceptPausedUntil_ > now) return;
  acceptPausedUntil_ = now + kSweepInterval;
  for (size_t i = 0; i < listeners_.size(); ++i) watch(EPOLL_CTL_MOD, listeners_[i].fd, 0, i + 1);
}

void HttpIoLoop::resumeAccepting() {
  acceptPausedUntil_ = {};
  for (size_t i = 0; i < listeners_.size(); ++i) watch(EPOLL_CTL_MOD, listeners_[i].fd, EPOLLIN, i + 1);
}

void HttpIoLoop::serve(uint64_t id, uint32_t events, Clock::time_point now) {
  auto it = connections_.find(id);
  // An earlier event of the same batch may have closed this connection.
  if (it == connections_.end()) return;
  HttpConnection& c = *it->second;
  HttpConnection::Step step = c.step();
  if (step == HttpConnection::Step::Handle)  // waiting for its answer: only a failure wakes it
    step = HttpConnection::Step::Close;
  else if (step == HttpConnection::Step::Read && (events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
    step = c.onReadable(now);
  else if (step == HttpConnection::Step::Write && (events & (EPOLLOUT | EPOLLHUP | EPOLLERR)))
    step = c.onWritable(now);
  follow(it, step, now);
}

void HttpIoLoop::follow(Connections::iterator it, HttpConnection::Step step, Clock::time_point now) {
  HttpConnection& c = *it->second;
  if (step == HttpConnection::Step::Handle) {
    if (onConnect_) onConnect_(c.remoteIp(), c.localPort());
    // close reads this mark, so a connection that ends before its request is complete causes no
    // onDisconnect.
    c.markAnnounced();
    // Without an answer the step stays Handle: the connection is watched for failures only, until
    // takeAnswers starts its answer.
    if (std::optional<AnswerOutput> answer = handOver_(it->first, c.takeRequest(), answers_))
      step = c.startAnswer(std::move(*answer), now);
  }
  // close destroys the connection, so neither c nor it may be used afterwards.
  if (step == HttpConnection::Step::Close) return close(it);
  watch(EPOLL_CTL_MOD, c.fd(), eventsFor(step), it->first);
}

void HttpIoLoop::takeAnswers(Clock::time_point now) {
  for (auto& [id, answer] : answers_->take()) {
    auto it = connections_.find(id);
    if (it == connections_.end() || it->second->step() != HttpConnection::Step::Handle) continue;
    follow(it, it->second->startAnswer(std::move(answer), now), now);
  }
}

void HttpIoLoop::close(Connections::iterator it) {
  // Kept alive past the erase because the address count and onDisconnect still need its address
  // and port.
  std::unique_ptr<HttpConnection> c = std::move(it->second);
  connections_.erase(it);
  auto count = perAddress_.find(c->remoteIp());
  // Entries that reach zero are removed, so the map holds only addresses with open connections.
  if (count != perAddress_.end() && --count->second == 0) perAddress_.erase(count);
  if (c->announced() && onDisconnect_) onDisconnect_(c->remoteIp(), c->localPort());
}

void HttpIoLoop::sweep(Clock::time_point now) {
  nextSweep_ = now + kSweepInterval;
  if (acceptPausedUntil_ != Clock::time_point{} && now >= acceptPausedUntil_) resumeAccepting();
  for (auto it = connections_.begin(); it != connections_.end();) {
    // Taken first because close erases the current entry; erasing leaves the map's other iterators
    // valid.
    auto next = std::next(it);
    if (it->second->overdue(now)) {
      it->second->resetOnClose();
      close(it);
    }
    it = next;
  }
}

}  // namespace parlo::http
