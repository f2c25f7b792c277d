// The main loop driven from outside (as the console's window system does):
// a post from another thread calls the wake handler, and serveReady runs the
// queued jobs and due timers and tells when the next timer is due.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "core/MainLoop.h"

namespace parlo {
namespace {

using namespace std::chrono_literals;

TEST(MainLoopTest, WakeHandlerAndServeReadyDriveTheLoopFromOutside) {
  MainLoop loop;
  std::atomic<int> wakes{0};
  loop.setWakeHandler([&] { ++wakes; });

  // A worker's blocking post completes once the outside loop serves it.
  std::atomic<bool> ran{false}, returned{false};
  std::thread worker([&] {
    loop.postAndWait([&] {
      EXPECT_TRUE(loop.inLoopThread());
      ran = true;
    });
    returned = true;
  });
  while (wakes == 0) std::this_thread::yield();
  EXPECT_FALSE(ran);
  loop.serveReady();
  worker.join();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(returned);

  // Without timers serveReady answers the idle time; a timer shortens it and
  // runs once it is due.
  EXPECT_EQ(loop.serveReady(250ms), 250ms);
  int ticks = 0;
  const int before = wakes;
  auto slow = loop.startTimer(60s, [&] { ++ticks; });
  EXPECT_EQ(wakes, before + 1);
  auto next = loop.serveReady(120s);
  EXPECT_GT(next, 30s);
  EXPECT_LE(next, 60s);
  auto fast = loop.startTimer(1ms, [&] { ++ticks; });
  std::this_thread::sleep_for(20ms);
  loop.serveReady();
  EXPECT_EQ(ticks, 1);
  loop.stopTimer(slow);
  loop.stopTimer(fast);

  // Without a handler posts still queue and are served.
  loop.setWakeHandler({});
  loop.post([&] { ++ticks; });
  EXPECT_EQ(loop.serveReady(10ms), 10ms);
  EXPECT_EQ(ticks, 2);
}

}  // namespace
}  // namespace parlo
