#include "cluster/StoreChannel.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "net/Connection.h"

namespace parlo::cluster {

namespace {
// The longest a wait lasts before the thread looks at its expiries again.
constexpr std::chrono::milliseconds kTurn{100};
}  // namespace

StoreChannel::StoreChannel(StoreChannelOptions options) : options_(std::move(options)), wakeFd_(makeWakeFd()) {
  if (wakeFd_ < 0) throw std::runtime_error("no wake-up descriptor for the store link");
}

StoreChannel::~StoreChannel() {
  // A subclass has joined already; this only covers a start that failed.
  if (thread_.joinable()) thread_.join();
  ::close(wakeFd_);
}

void StoreChannel::start() {
  ran_ = true;
  thread_ = std::thread([this] { run(); });
}

void StoreChannel::close(std::chrono::milliseconds grace) {
  StoreClock::time_point by = StoreClock::now() + grace;
  // A later close can only bring the limit forward: after 5 s of grace, close(0) ends the thread
  // now, while a longer grace changes nothing.
  if (!closing_.exchange(true) || by < closeBy_.load()) closeBy_ = by;
  wake();
}

void StoreChannel::join() {
  if (!closing_) close();
  if (thread_.joinable())
    thread_.join();
  else if (!ran_)
    finished();  // never started: what was queued is answered all the same
  // Keeps a second join() from calling finished() again.
  ran_ = true;
}

void StoreChannel::wake() { signalWakeFd(wakeFd_); }

bool StoreChannel::done(StoreClock::time_point now) {
  return closing_ && (now >= closeBy_.load() || idle());
}

void StoreChannel::pauseFor(std::chrono::milliseconds pause) {
  StoreClock::time_point until = StoreClock::now() + pause;
  for (;;) {
    StoreClock::time_point now = StoreClock::now();
    tick(now);
    if (now >= until || done(now)) return;
    if (closing_ && now >= closeBy_.load()) return;
    // Rounded up, so that a last fraction of a millisecond does not become a zero wait and a busy
    // loop.
    auto wait = std::min(std::chrono::ceil<std::chrono::milliseconds>(until - now), kTurn);
    pollfd fd{wakeFd_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(wait.count())) > 0) drainWakeFd(wakeFd_);
  }
}

void StoreChannel::run() {
  std::chrono::milliseconds backoff = options_.backoffMin;
  while (!done(StoreClock::now())) {
    auto connection = std::make_unique<StoreConnection>();
    std::string error;
    // closeBy_ is the clock's maximum until a close, so it shortens the attempt only then.
    StoreClock::time_point deadline = std::min(StoreClock::now() + options_.connectTimeout, closeBy_.load());
    auto abandon = [this] { return done(StoreClock::now()); };
    if (!connection->open(options_.address, options_.password, deadline, wakeFd_, abandon, error)) {
      connection.reset();
      if (done(StoreClock::now())) break;
      lost(error, StoreClock::now());
      pauseFor(backoff);
      // With the default options the pauses are 100, 200, 400, 800, 1600 and then 2000 ms.
      backoff = std::min(backoff * 2, options_.backoffMax);
      continue;
    }
    // A connection that breaks after this point is therefore retried at once; only failed attempts
    // pause.
    backoff = options_.backoffMin;
    connected(*connection, StoreClock::now());
    serveConnection(*connection);
  }
  finished();
}

void StoreChannel::serveConnection(StoreConnection& connection) {
  for (;;) {
    StoreClock::time_point now = StoreClock::now();
    tick(now);
    if (done(now)) return;
    prepare(connection, now);
    if (std::string why = overdue(now); !why.empty()) return lost(why, now);
    std::string error;
    StoreConnection::Io io = connection.serve(kTurn, wakeFd_, error);
    // Replies read before a break are still delivered. What they queue for
    // the socket server's clients (the held answers) leaves in one write per
    // client once all of them are handled.
    std::string parseError;
    {
      net::FlushBatch batch;
      while (auto reply = connection.nextReply(parseError)) replied(std::move(*reply), StoreClock::now());
    }
    if (!parseError.empty()) return lost(parseError, StoreClock::now());
    if (io == StoreConnection::Io::Broken) return lost(error, StoreClock::now());
  }
}

}  // namespace parlo::cluster
