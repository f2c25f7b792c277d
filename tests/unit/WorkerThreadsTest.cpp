// The job threads shared by the HTTP handlers and the outside-world worker:
// jobs run in order, a close waits for the queue until its deadline and then
// says what it left undone, and nothing is taken after it.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

#include "core/WorkerThreads.h"

namespace parlo {
namespace {

using namespace std::chrono_literals;

TEST(WorkerThreadsTest, OneThreadRunsJobsInOrderAndACloseRunsWhatIsQueued) {
  std::vector<int> order;
  WorkerThreads worker(1);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(worker.post([&order, i] { order.push_back(i); }));
  auto left = worker.close(std::chrono::steady_clock::now() + 10s);
  EXPECT_EQ(left.dropped, 0u);
  EXPECT_EQ(left.running, 0u);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_FALSE(worker.post([] {}));  // taken no more
}

TEST(WorkerThreadsTest, ACloseAtItsDeadlineDropsTheQueueAndCountsTheJobStillRunning) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> ran{0};
  WorkerThreads worker(1);
  worker.post([released, &ran] {
    released.wait();
    ++ran;
  });
  worker.post([&ran] { ++ran; });
  worker.post([&ran] { ++ran; });
  auto left = worker.close(std::chrono::steady_clock::now() + 50ms);
  EXPECT_EQ(left.dropped, 2u);
  EXPECT_EQ(left.running, 1u);
  release.set_value();
  worker.waitIdle();
  EXPECT_EQ(ran, 1);  // the running job ended; the dropped ones never ran
}

}  // namespace
}  // namespace parlo
