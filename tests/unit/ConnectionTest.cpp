// One connection's outbound path over a real socket pair: frames that do not
// fit into the socket at once, the queue bound, and the drain of a closing
// connection.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/ThreadAnnotations.h"
#include "net/Connection.h"
#include "net/ConnectionList.h"
#include "net/OutputBuffer.h"
#include "net/SendFlusher.h"

namespace parlo::net {
namespace {

using namespace std::chrono_literals;

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // A request, not an exact size: Linux doubles the value it is given, so no test may count on
    // 4096 bytes.
    int small = 4096;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    serverFd_ = fds[0];
    peer_ = fds[1];
  }
  void TearDown() override {
    // Only the peer end is closed here, since serverFd_ was handed to the Connection from make().
    if (peer_ >= 0) ::close(peer_);
  }
  // Each call wraps the same descriptor, so a test calls this once.
  std::shared_ptr<Connection> make(size_t limit) { return std::make_shared<Connection>(serverFd_, flusher_, limit); }

  // Reads from the peer until `bytes` arrived, the peer saw the end, or 10 s passed.
  std::string readPeer(size_t bytes, bool* ended = nullptr) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    char buf[65536];
    // One recv can bring more than is still wanted, so the result may be longer than `bytes`;
    // surplus data then fails the caller's comparison.
    while (got.size() < bytes && std::chrono::steady_clock::now() < deadline) {
      pollfd p{peer_, POLLIN, 0};
      // Waiting in 50 ms slices lets the loop look at the deadline again when nothing arrives. A
      // timeout and a poll error are both simply retried.
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t n = ::recv(peer_, buf, sizeof buf, 0);
      // Zero is the end of the stream; a receive error counts as the end too.
      if (n <= 0) {
        if (ended) *ended = true;
        break;
      }
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

  static std::string frame(char c, size_t size) { return std::string(size, c); }

  // As a fixture member it outlives the connections that the test bodies hold in local variables.
  SendFlusher flusher_;
  int serverFd_ = -1;
  int peer_ = -1;
};

TEST_F(ConnectionTest, FramesLargerThanTheSocketBufferArriveWholeAndInOrder) {
  auto c = make(0);
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    std::string f = frame(static_cast<char>('a' + i % 26), 3000 + static_cast<size_t>(i) * 97);
    expected += f;
    ASSERT_EQ(c->enqueue(f), Connection::QueueResult::Queued);
  }
  EXPECT_GT(c->queuedBytes(), 0u);  // the rest waits for the flusher
  EXPECT_EQ(readPeer(expected.size()), expected);
  EXPECT_EQ(c->queuedBytes(), 0u);
}

TEST_F(ConnectionTest, PassingTheQueueBoundShutsTheConnectionOnce) {
  const size_t limit = 64 * 1024;
  auto c = make(limit);
  Connection::QueueResult result = Connection::QueueResult::Queued;
  int queued = 0;
  // The cap of 1000 frames, about 1 MB against a bound of 64 KiB, ends the loop even if the bound
  // never takes effect.
  while (result == Connection::QueueResult::Queued && queued < 1000) {
    result = c->enqueue(frame('x', 1000));
    if (result == Connection::QueueResult::Queued) ++queued;
  }
  EXPECT_EQ(result, Connection::QueueResult::Overflow);
  // 65536 + 262144 = 327680, so at most 327 frames may have been accepted.
  EXPECT_LE(static_cast<size_t>(queued) * 1000, limit + 256 * 1024);  // bound plus what the socket took
  EXPECT_TRUE(c->isShut());
  EXPECT_EQ(c->queuedBytes(), 0u);
  EXPECT_EQ(c->enqueue(frame('y', 10)), Connection::QueueResult::Closed);
  // The order of these two calls matters: the first is expected to claim the failure, and the
  // second finds it already claimed.
  EXPECT_TRUE(c->firstSendFailure());
  EXPECT_FALSE(c->firstSendFailure());
  bool ended = false;
  // SIZE_MAX can never be reached, so the read stops only at the end of the stream or after 10 s;
  // `ended` tells which.
  readPeer(SIZE_MAX, &ended);
  EXPECT_TRUE(ended);
}

TEST_F(ConnectionTest, CloseAfterFlushDeliversWhatIsQueuedThenEnds) {
  auto c = make(0);
  std::string expected;
  for (int i = 0; i < 10; ++i) {
    std::string f = frame(static_cast<char>('0' + i), 5000);
    expected += f;
    c->enqueue(f);
  }
  c->closeAfterFlush(10s);
  EXPECT_TRUE(c->closing());
  EXPECT_EQ(c->enqueue(frame('z', 1)), Connection::QueueResult::Closed);
  bool ended = false;
  std::string got = readPeer(expected.size() + 1, &ended);
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(ended);
}

TEST_F(ConnectionTest, DrainOfAPeerThatNeverReadsEndsAtItsTimeOut) {
  auto c = make(0);
  for (int i = 0; i < 20; ++i) c->enqueue(frame('s', 10000));
  // With 200000 bytes unread the connection must still be open here; otherwise the shut seen below
  // would not prove the drain's time-out.
  ASSERT_FALSE(c->isShut());
  c->closeAfterFlush(200ms);
  // A generous ceiling for slow machines; the drain itself is given 200 ms.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!c->isShut() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(c->isShut());
  EXPECT_EQ(c->queuedBytes(), 0u);
}

}  // namespace
}  // namespace parlo::net

namespace parlo::net {
namespace {

// The output of a connection against a plain string: appends of every size,
// among them ones that grow the block or move a half-written backlog to its
// front, and writes of part of what is queued, keep every byte in order.
TEST(OutputBufferTest, KeepsEveryByteInOrderThroughGrowthAndPartialWrites) {
  OutputBuffer out;
  std::string model;
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  char fill = 'a';
  for (int step = 0; step < 5000; ++step) {
    if (next(3) != 0) {
      std::string bytes(next(step % 100 == 0 ? 70000 : 600), fill);
      fill = fill == 'z' ? 'a' : static_cast<char>(fill + 1);
      if (next(4) == 0)
        out.append(std::string_view(bytes).substr(0, bytes.size() / 3), std::string_view(bytes).substr(bytes.size() / 3));
      else
        out.append(bytes);
      model += bytes;
    } else if (!model.empty()) {
      size_t written = next(4) == 0 ? model.size() : next(static_cast<uint32_t>(model.size()) + 1);
      ASSERT_EQ(std::string_view(out.data(), written), std::string_view(model).substr(0, written)) << step;
      out.consume(written);
      model.erase(0, written);
    }
    ASSERT_EQ(out.size(), model.size()) << step;
    ASSERT_EQ(out.empty(), model.empty()) << step;
  }
  ASSERT_EQ(std::string_view(out.data(), out.size()), model);
  out.release();
  EXPECT_TRUE(out.empty());
  out.append("after");
  EXPECT_EQ(std::string_view(out.data(), out.size()), "after");
}

// `count` connections without a socket, listed in that order.
std::vector<std::shared_ptr<Connection>> listConnections(ConnectionList& list, SendFlusher& flusher, int count) {
  std::vector<std::shared_ptr<Connection>> listed;
  for (int i = 0; i < count; ++i) {
    listed.push_back(std::make_shared<Connection>(-1, flusher, 0));
    list.add(listed.back());
  }
  return listed;
}

// Removals leave the rest in the order added, whatever order they come in:
// the list read whole, its size and a removal by position all agree with a
// plain model of it, before and after the holes are closed.
TEST(ConnectionListTest, RemovalsKeepTheOthersInTheOrderAdded) {
  SendFlusher flusher;
  ConnectionList list;
  std::vector<std::shared_ptr<Connection>> model = listConnections(list, flusher, 40);
  auto expectListed = [&](int step) {
    LockGuard lock(list.mutex());
    EXPECT_EQ(list.size(), model.size()) << step;
    EXPECT_EQ(list.entries(), model) << step;
  };
  int step = 0;
  const std::vector<std::shared_ptr<Connection>> all = model;
  for (int k : {7, 0, 39, 12, 13, 5, 38, 20, 21, 22, 1, 2}) {
    list.remove(all[k].get());
    list.remove(all[k].get());  // a second time: nothing
    model.erase(std::find(model.begin(), model.end(), all[k]));
    {
      LockGuard lock(list.mutex());
      EXPECT_EQ(list.size(), model.size()) << k;
    }
    if (++step % 3 == 0) expectListed(step);
  }
  expectListed(step);
  list.remove(all[30].get());  // a hole, then removal by position counts past it
  model.erase(std::find(model.begin(), model.end(), all[30]));
  {
    LockGuard lock(list.mutex());
    list.eraseAt(3);
  }
  model.erase(model.begin() + 3);
  expectListed(++step);
  auto late = std::make_shared<Connection>(-1, flusher, 0);
  list.add(late);
  model.push_back(late);
  list.remove(model[0].get());
  model.erase(model.begin());
  expectListed(++step);
}

// Room walks through the index visit the members a walk of the whole list
// would pick, in the same order, whatever order they joined in.
TEST(ConnectionListTest, GroupWalksFollowListOrderThroughMovesAndRemovals) {
  SendFlusher flusher;
  ConnectionList list;
  std::vector<std::shared_ptr<Connection>> c = listConnections(list, flusher, 5);
  auto members = [&](const std::string& key) {
    std::vector<Connection*> out;
    LockGuard lock(list.mutex());
    list.forEachInGroup(key, [&](Connection& x) { out.push_back(&x); });
    return out;
  };
  {
    LockGuard lock(list.mutex());
    for (int i : {4, 1, 3, 0}) list.setGroup(*c[i], "a");
    list.setGroup(*c[2], "b");
    list.setWatcher(*c[3], true);
    list.setGroup(*c[1], "b");  // moves from a to b
    EXPECT_EQ(list.groupSize("a"), 3u);
  }
  EXPECT_EQ(members("a"), (std::vector<Connection*>{c[0].get(), c[3].get(), c[4].get()}));
  EXPECT_EQ(members("b"), (std::vector<Connection*>{c[1].get(), c[2].get()}));
  list.remove(c[3].get());
  EXPECT_EQ(members("a"), (std::vector<Connection*>{c[0].get(), c[4].get()}));
  {
    LockGuard lock(list.mutex());
    int watchers = 0;
    list.forEachWatcher([&](Connection&) { ++watchers; });
    EXPECT_EQ(watchers, 0);  // left with its connection
    list.setGroup(*c[3], "a");  // no longer listed: ignored
    list.eraseAt(0);
    list.setGroup(*c[2], "");
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(list.groupSize("b"), 1u);
  }
  EXPECT_EQ(members("a"), (std::vector<Connection*>{c[4].get()}));
}

}  // namespace
}  // namespace parlo::net
