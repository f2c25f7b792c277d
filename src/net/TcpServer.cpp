#include "net/TcpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "net/ListeningSocket.h"
#include "net/ProxyHeaderReader.h"
#include "net/SocketCalls.h"
#include "net/Transport.h"

namespace parlo::net {

namespace {
constexpr size_t kReadBufferBytes = 64 * 1024;
// Reads one connection may do in one turn before others get theirs.
constexpr int kReadsPerTurn = 8;
// Events taken per wait: the more a round serves, the more of what it queues
// for one member (the entries of many logins into its room) leaves in one
// write. 256 against 64 halved the CPU per login in a burst of 2,000; 1,024
// gained little more and left more memory resident per connection.
constexpr int kEventsPerWait = 256;
// Connections one listener's wake-up accepts at most.
constexpr int kAcceptsPerWake = 64;

}  // namespace

// One accepted connection as the I/O pool sees it. Owned by the pool from
// accept to the end of its leave handling; only the I/O thread that holds its
// (one-shot) event touches it, or the one I/O thread of an edge-triggered
// pool.
struct TcpServer::Slot {
  std::shared_ptr<Connection> connection;
  Transport transport;
  bool listed = false;  // in contexts_ (from its first turn on)
  bool admitted = false;
  // A trusted proxy's connection until its PROXY header has been read.
  std::unique_ptr<ProxyHeaderReader> proxyHeader;
  // Given up while its handler held the reading (see park); set before, so
  // the thread it comes back to sees it.
  bool parked = false;
  // How its read event is armed (see rearm): one-shot, re-armed after each
  // turn; for good, edge-triggered, in a pool of one I/O thread; or off
  // epoll while parked in such a pool.
  enum class Arming : uint8_t { OneShot, ForGood, Off };
  Arming arming = Arming::OneShot;
  // Edge-triggered: queued on readAgain_ for its next turn.
  bool readAgain = false;
  // Passes the slot from one thread to the next: released before its event
  // is (re-)armed, acquired when a thread takes the event. The one-shot event
  // already keeps two threads out; this makes the hand-over explicit in the
  // memory model (and visible to ThreadSanitizer).
  std::atomic<uint32_t> handoff{0};
};

TcpServer::TcpServer(ConnectionHandler& handler, size_t ioThreads, size_t sendQueueLimitBytes)
    : handler_(handler), sendQueueLimit_(sendQueueLimitBytes), edgeTriggered_(ioThreads <= 1) {
  epollFd_ = epoll_create1(EPOLL_CLOEXEC);
  stopFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;  // level-triggered: wakes every I/O thread at the end
  ev.data.ptr = nullptr;
  epoll_ctl(epollFd_, EPOLL_CTL_ADD, stopFd_, &ev);
  armQueue(EPOLL_CTL_ADD, resumed_->fd(), resumed_.get());
  armQueue(EPOLL_CTL_ADD, posted_.fd(), &posted_);
  for (size_t i = 0; i < std::max<size_t>(ioThreads, 1); ++i) ioThreads_.emplace_back([this] { ioLoop(); });
}

TcpServer::~TcpServer() {
  deactivate();
  stopping_ = true;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
  for (auto& t : ioThreads_) t.join();
  resumed_->close();
  posted_.close();
  ::close(stopFd_);
  ::close(epollFd_);
}

void TcpServer::setEndpoints(std::vector<Endpoint> endpoints, int listenQueue) {
  endpoints_ = std::move(endpoints);
  listenQueue_ = listenQueue > 0 ? listenQueue : 20;
}

void TcpServer::activate() {
  if (active_) return;
  std::vector<int> fds;
  std::vector<uint16_t> ports;
  try {
    for (auto& ep : endpoints_) {
      uint16_t port = 0;
      int fd = bindListeningSocket(ep.ip, ep.port, listenQueue_, port);
      // Non-blocking, so that one wake-up accepts a burst (acceptLoop).
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fds.push_back(fd);
      ports.push_back(port);
    }
  } catch (...) {
    for (int fd : fds) ::close(fd);
    throw;
  }
  listenFds_ = std::move(fds);
  boundPorts_ = std::move(ports);
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  active_ = true;
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

void TcpServer::deactivate() {
  if (!active_) return;
  active_ = false;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
  if (acceptThread_.joinable()) acceptThread_.join();
  for (int fd : listenFds_) ::close(fd);
  listenFds_.clear();
  boundPorts_.clear();
  ::close(wakeFd_);
  wakeFd_ = -1;
}

std::vector<uint16_t> TcpServer::boundPorts() const { return boundPorts_; }

void TcpServer::acceptLoop() {
  std::vector<pollfd> fds;
  for (int fd : listenFds_) fds.push_back(pollfd{fd, POLLIN, 0});
  fds.push_back(pollfd{wakeFd_, POLLIN, 0});
  while (active_) {
    int n = ::poll(fds.data(), fds.size(), -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (size_t i = 0; i + 1 < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      // What is waiting, up to a bound so that a stop is not held up.
      for (int k = 0; k < kAcceptsPerWake && active_; ++k)
        if (!acceptOne(fds[i].fd, i)) break;
    }
  }
}

bool TcpServer::acceptOne(int listenFd, size_t endpoint) {
  int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == EMFILE || error == ENFILE) ::usleep(10000);  // out of descriptors: let some close
    return error == EINTR || error == ECONNABORTED;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // The listener's port: an accepted socket's own is the same.
  const int localPort = boundPorts_[endpoint];
  auto* slot = new Slot{handler_.createConnection(fd, localPort), Transport(endpoints_[endpoint].kind), false, false, {}, false};
  if (handler_.awaitsProxyHeader(*slot->connection)) slot->proxyHeader = std::make_unique<ProxyHeaderReader>();
  slot->transport.prepare(*slot->connection);
  slot->handoff.fetch_add(1, std::memory_order_release);
  ++liveConnections_;
  // A new socket is writable at once: the first event lists it and runs its
  // admission. This thread keeps off the list's lock, which the I/O threads
  // hold while they serve messages: waiting for it here cost them a wake-up
  // of this thread for each connection of a burst.
  epoll_event ev{};
  ev.events = EPOLLOUT | EPOLLONESHOT;
  ev.data.ptr = slot;
  if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
    slot->connection->abort();
    delete slot;
    --liveConnections_;
  }
  return true;
}

void TcpServer::ioLoop() {
  std::unique_ptr<char[]> buffer(new char[kReadBufferBytes]);
  epoll_event events[kEventsPerWait];
  while (!stopping_) {
    // readAgain_ is the one thread's of an edge-triggered pool only.
    const bool more = edgeTriggered_ && !readAgain_.empty();
    int n = epoll_wait(epollFd_, events, kEventsPerWait, more ? 0 : 200);
    if (n > 0)
      memoryReturn_.busy();
    else if (n == 0 && !more)
      memoryReturn_.idle();
    // Frames queued while serving this round leave together at its end: a
    // member of a busy room gets the notices of many senders in one write.
    FlushBatch batch;
    for (int i = 0; i < n; ++i) {
      void* ptr = events[i].data.ptr;
      if (!ptr) continue;  // the stop signal
      if (ptr == resumed_.get()) {
        serveResumed(buffer.get(), kReadBufferBytes);
        continue;
      }
      if (ptr == &posted_) {
        runPosted();
        continue;
      }
      Slot* slot = static_cast<Slot*>(ptr);
      // Its next turn is queued already, and reads what this event tells of.
      if (slot->readAgain) continue;
      serve(slot, buffer.get(), kReadBufferBytes);
    }
    // Edge-triggered: the connections that had more to read than one turn
    // allows get their next turn now (no new edge would tell of it). Only
    // this serves a queued slot, so none is ended while it is queued.
    if (!edgeTriggered_) continue;
    std::vector<Slot*> again;
    again.swap(readAgain_);
    for (Slot* slot : again) {
      slot->readAgain = false;
      serve(slot, buffer.get(), kReadBufferBytes);
    }
  }
}

// One I/O thread at a time takes a queue of the pool: its event is one-shot,
// re-armed once the queue is taken (resumed_) or its tasks have run
// (posted_, so that they run in the order posted).
void TcpServer::armQueue(int op, int fd, void* tag) {
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLONESHOT;
  ev.data.ptr = tag;
  epoll_ctl(epollFd_, op, fd, &ev);
}

void TcpServer::serveResumed(char* buffer, size_t size) {
  std::vector<void*> slots = resumed_->take();
  armQueue(EPOLL_CTL_MOD, resumed_->fd(), resumed_.get());
  for (void* slot : slots) serve(static_cast<Slot*>(slot), buffer, size);
}

void TcpServer::runPosted() {
  // As with a slot: the one-shot event keeps a second thread out, and this
  // hands the tasks' effects from one thread to the next explicitly.
  postedHandoff_.fetch_add(1, std::memory_order_acquire);
  for (Task& task : posted_.take()) {
    try {
      task();
    } catch (...) {
      // A task's failure is its own; the others still run.
    }
  }
  postedHandoff_.fetch_add(1, std::memory_order_release);
  armQueue(EPOLL_CTL_MOD, posted_.fd(), &posted_);
}

void TcpServer::serve(Slot* slot, char* buffer, size_t size) {
  slot->handoff.fetch_add(1, std::memory_order_acquire);
  Connection& c = *slot->connection;
  if (!slot->admitted) {
    if (!slot->listed) {
      contexts_.add(slot->connection);
      slot->listed = true;
    }
    if (slot->proxyHeader && !takeProxyHeader(slot)) return;
    slot->admitted = true;
    try {
      handler_.onConnect(slot->connection);
    } catch (...) {
    }
    // A client sends its first message as soon as it is connected: it is
    // read in this turn, not after one more wait.
  }
  if (slot->parked) {  // back from a hold: resumed, or closing
    slot->parked = false;
    if (deliverHeld(slot) != Held::Done) return;
  }
  bool drained = false;
  for (int turn = 0; turn < kReadsPerTurn && !drained; ++turn) {
    ssize_t n = recvFrom(c.fd(), buffer, size, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      drained = true;
      break;
    }
    if (n <= 0) {
      finish(slot);
      return;
    }
    // Closed by the server: input is dropped until the socket shuts, except
    // the first bytes that tell how to send the answer waiting for them.
    if (c.closing() && !slot->transport.awaitingHandshake()) continue;
    bool stopped = false;
    bool keepReading = slot->transport.feed(slot->connection, handler_, buffer, static_cast<size_t>(n),
                                            [&](std::string& message) {
                                              stopped = !handOver(slot, message);
                                              return !stopped;
                                            });
    if (!keepReading && !c.closing()) {  // a message over the length limit
      finish(slot);
      return;
    }
    if (stopped && deliverHeld(slot) != Held::Done) return;
    // A short read emptied the socket: the re-armed event, or the next edge,
    // tells of more.
    drained = static_cast<size_t>(n) < size;
  }
  if (!drained && slot->arming == Slot::Arming::ForGood) {
    slot->readAgain = true;
    readAgain_.push_back(slot);
    return;
  }
  rearm(slot, EPOLLIN | EPOLLRDHUP);
}

// One message to the handler. True while the connection takes the next one.
bool TcpServer::handOver(Slot* slot, std::string& message) {
  try {
    handler_.onMessage(slot->connection, message);
  } catch (...) {
  }
  return slot->connection->takesMessages();
}

// After a handler stopped the messages (it held the reading, or the
// connection is closing), or when a held slot comes back. While the reading
// is held the slot is parked; once it is not, what the transport held is
// handed over (the handler may hold it again). A closing connection's input
// is dropped, as it is when read.
TcpServer::Held TcpServer::deliverHeld(Slot* slot) {
  Connection& c = *slot->connection;
  auto onMessage = [&](std::string& message) { return handOver(slot, message); };
  for (;;) {
    if (c.closing()) return Held::Done;
    if (park(slot)) return Held::Parked;
    if (!slot->transport.holdsInput()) return Held::Done;
    if (!slot->transport.resume(slot->connection, handler_, onMessage) && !c.closing()) {
      finish(slot);  // a held message over the length limit
      return Held::Ended;
    }
  }
}

// Gives the slot up while its reading is held: its event stays disarmed, so
// the socket is not read, and the resume (or a close) queues it on resumed_
// for whichever I/O thread takes that. False when the hold has ended already.
bool TcpServer::park(Slot* slot) {
  if (slot->arming == Slot::Arming::ForGood) {
    // Edge-triggered, the event would stay armed: a close would then name
    // the slot in the same wait as its wake and serve it twice. Off epoll
    // while parked, so that the slot is in one place only; rearm puts it back.
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, slot->connection->fd(), nullptr);
    slot->arming = Slot::Arming::Off;
  }
  slot->parked = true;
  slot->handoff.fetch_add(1, std::memory_order_release);
  // Once parked, another thread may take the slot: nothing of it is touched after.
  if (slot->connection->parkReading(resumed_, slot)) return true;
  slot->parked = false;
  return false;
}

// A trusted proxy's header comes before admission, which then sees the
// client it names. True when admission may follow now; false when the slot
// has been re-armed for more of the header or finished.
bool TcpServer::takeProxyHeader(Slot* slot) {
  ProxyHeaderReader::Step step = slot->proxyHeader->read(slot->connection->fd());
  if (step == ProxyHeaderReader::Step::Waiting) {
    rearm(slot, EPOLLIN | EPOLLRDHUP);
    return false;
  }
  bool whole = step == ProxyHeaderReader::Step::Read && slot->proxyHeader->result().status == proxy::Status::Done;
  bool taken = false;  // a handler that failed may not have taken the client's address
  if (step == ProxyHeaderReader::Step::Read) {
    try {
      handler_.onProxyHeader(slot->connection, slot->proxyHeader->result());
      taken = true;
    } catch (...) {
    }
  }
  slot->proxyHeader.reset();
  if (!whole || !taken || slot->connection->closing()) {
    finish(slot);
    return false;
  }
  return true;
}

void TcpServer::rearm(Slot* slot, uint32_t events) {
  // With one I/O thread no hand-over needs the one-shot event: an admitted
  // connection's read event is armed edge-triggered once and stays armed,
  // which saves a system call per message read.
  const bool forGood = edgeTriggered_ && slot->admitted;
  if (forGood && slot->arming == Slot::Arming::ForGood) return;
  const int op = slot->arming == Slot::Arming::Off ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
  slot->arming = forGood ? Slot::Arming::ForGood : Slot::Arming::OneShot;
  // Once armed, another thread may take the slot: nothing of it is touched after.
  int fd = slot->connection->fd();
  epoll_event ev{};
  ev.events = events | (forGood ? EPOLLET : EPOLLONESHOT);
  ev.data.ptr = slot;
  slot->handoff.fetch_add(1, std::memory_order_release);
  if (epoll_ctl(epollFd_, op, fd, &ev) != 0) finish(slot);  // not armed: still ours
}

void TcpServer::finish(Slot* slot) {
  epoll_ctl(epollFd_, EPOLL_CTL_DEL, slot->connection->fd(), nullptr);
  slot->connection->abort();
  try {
    handler_.onDisconnect(slot->connection);
  } catch (...) {
  }
  removeContext(slot->connection.get());
  slot->connection->closeSocket();
  delete slot;
  --liveConnections_;
}

}  // namespace parlo::net
