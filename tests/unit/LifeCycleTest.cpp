// The life cycle's state machine on a loop whose clock the test moves by
// hand: commands run one at a time in arrival order, waits are timers, a
// quit drops what waits and cancels the armed restart, and a quit bounds
// the drain of connections that never end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/LifeCycle.h"

namespace parlo::app {
namespace {

using namespace std::chrono_literals;

// Records the steps; the socket's connections end when the test says so.
class RecordingSteps : public ServerSteps {
 public:
  void startSocket() override { log("start socket"), socketUp = true; }
  bool socketStartSettled() override { return startSettled; }
  void finishSocketStart() override {
    if (recordStartFinish) log("finish socket start");
  }
  bool beginSocketStop() override {
    if (!socketUp) return false;
    log("begin socket stop");
    return true;
  }
  bool socketConnectionsGone() override { return connectionsGone; }
  void abortSocketConnections() override { log("abort"); }
  void finishSocketStop() override { log("finish socket stop"), socketUp = false; }
  void startHttp() override { log("start http"); }
  bool beginHttpStop() override {
    log("stop http");
    return true;
  }
  bool httpHandlersIdle() override { return handlersIdle; }
  void finishHttpStop() override { log("http cleared"); }
  void reload() override { log("reload"); }
  void stopAdminServer() override { log("stop admin"); }
  void runStopPrograms() override { log("stop programs"); }
  void finishOutsideWork(LoopClock::time_point) override { log("outside work"); }

  void log(const std::string& step) { steps.push_back(step); }
  std::vector<std::string> steps;
  bool socketUp = false;
  bool connectionsGone = true;
  bool handlersIdle = true;
  bool startSettled = true;  // a cluster node's join is over
  bool recordStartFinish = false;
};

class LifeCycleTest : public ::testing::Test {
 protected:
  LifeCycleTest() { times.stopPause = 1000ms; }
  // Serves the loop, moving its clock on in steps of 10 ms, for `time`.
  void pass(std::chrono::milliseconds time) {
    for (auto gone = 0ms; gone < time; gone += 10ms) {
      loop.serveReady(0ms);
      clock->advance(10ms);
    }
    loop.serveReady(0ms);
  }
  CommandDone record(const std::string& name) {
    return [this, name](bool ran) { steps.log(name + (ran ? " done" : " dropped")); };
  }

  std::shared_ptr<ManualLoopClock> clock = std::make_shared<ManualLoopClock>();
  MainLoop loop{clock};
  RecordingSteps steps;
  LifeCycleTimes times;
  LifeCycle cycle{loop, steps, times};
};

TEST_F(LifeCycleTest, CommandsRunOneAtATimeInArrivalOrderAndWaitOnTimers) {
  cycle.submit(ServerCommand::StartSocket, record("A"));
  cycle.submit(ServerCommand::RestartSocket, record("B"));
  cycle.submit(ServerCommand::RestartHttp, record("C"));
  pass(0ms);
  // B's stop pause is under way: C waits behind it.
  EXPECT_EQ(steps.steps, (std::vector<std::string>{"start socket", "A done", "begin socket stop"}));
  pass(1000ms + 2 * kRestartPause + 50ms);
  EXPECT_EQ(steps.steps, (std::vector<std::string>{"start socket", "A done", "begin socket stop", "finish socket stop",
                                                   "start socket", "B done", "stop http", "http cleared", "start http",
                                                   "C done"}));
}

TEST_F(LifeCycleTest, TheRestartTimerQueuesARestartBehindTheCommandUnderWay) {
  cycle.submit(ServerCommand::StartSocket);
  pass(0ms);
  cycle.requestRestart(2);
  cycle.submit(ServerCommand::StopSocket, record("stop"));
  steps.connectionsGone = false;  // the stop drains for a while
  pass(1500ms);
  EXPECT_EQ(steps.steps.back(), "begin socket stop");
  steps.connectionsGone = true;
  pass(3000ms);
  // The tick fell inside the stop; its restart ran after it (nothing to stop).
  EXPECT_EQ(steps.steps, (std::vector<std::string>{"start socket", "begin socket stop", "finish socket stop",
                                                   "stop done", "start socket"}));
}

TEST_F(LifeCycleTest, AReloadRunsBetweenCommandsNeverInsideARestart) {
  cycle.submit(ServerCommand::StartSocket);
  cycle.submit(ServerCommand::RestartSocket, record("restart"));
  cycle.submit(ServerCommand::Reload, record("reload"));
  pass(500ms);  // inside the restart's stop pause
  EXPECT_EQ(steps.steps.back(), "begin socket stop");
  pass(500ms + kRestartPause + 50ms);
  EXPECT_EQ(steps.steps, (std::vector<std::string>{"start socket", "begin socket stop", "finish socket stop",
                                                   "start socket", "restart done", "reload", "reload done"}));
  // One that arrives behind a quit is dropped.
  cycle.submit(ServerCommand::Quit);
  cycle.submit(ServerCommand::Reload, record("late reload"));
  pass(kQuitBudget);
  EXPECT_NE(std::find(steps.steps.begin(), steps.steps.end(), "late reload dropped"), steps.steps.end());
  EXPECT_EQ(std::find(steps.steps.begin(), steps.steps.end(), "late reload done"), steps.steps.end());
}

TEST_F(LifeCycleTest, AQuitDropsWhatWaitsCancelsTheRestartAndBoundsTheDrain) {
  cycle.submit(ServerCommand::StartSocket);
  pass(0ms);
  cycle.requestRestart(3600);
  steps.connectionsGone = false;  // clients that never leave
  cycle.submit(ServerCommand::RestartSocket, record("restart"));
  cycle.submit(ServerCommand::StartHttp, record("http"));
  pass(100ms);
  cycle.submit(ServerCommand::Quit, record("quit"));
  cycle.submit(ServerCommand::StartSocket, record("late"));  // after the quit: dropped at once
  pass(kQuitBudget);
  EXPECT_TRUE(cycle.ended());
  EXPECT_EQ(steps.steps,
            (std::vector<std::string>{"start socket", "begin socket stop", "late dropped", "http dropped", "abort",
                                      "finish socket stop", "restart dropped", "stop http", "http cleared", "stop admin",
                                      "stop programs", "outside work", "quit done"}));
  // A quit after the end is answered at once.
  cycle.submit(ServerCommand::Quit, record("again"));
  EXPECT_EQ(steps.steps.back(), "again done");
}

TEST_F(LifeCycleTest, AnHttpStopClearsOnlyOnceItsHandlersEndOrTheirTimeIsUp) {
  steps.handlersIdle = false;  // a handler outlives its connection
  cycle.submit(ServerCommand::RestartHttp, record("restart"));
  pass(1000ms);
  EXPECT_EQ(steps.steps, (std::vector<std::string>{"stop http"}));
  steps.handlersIdle = true;
  pass(kRestartPause + 50ms);
  EXPECT_EQ(steps.steps, (std::vector<std::string>{"stop http", "http cleared", "start http", "restart done"}));

  // A handler that never ends holds the clear for the handlers' time only.
  steps.steps.clear();
  steps.handlersIdle = false;
  cycle.submit(ServerCommand::StopHttp, record("stop"));
  pass(times.handlers + 50ms);
  EXPECT_EQ(steps.steps, (std::vector<std::string>{"stop http", "http cleared", "stop done"}));
}

// A start that waits for something (a cluster node's join) continues on a
// timer once it has settled; the commands behind it wait; a quit cuts the
// wait short.
TEST_F(LifeCycleTest, ASocketStartWaitsToSettleOnTimersAndAQuitCutsTheWaitShort) {
  steps.startSettled = false;
  steps.recordStartFinish = true;
  cycle.submit(ServerCommand::StartSocket, record("A"));
  cycle.submit(ServerCommand::StartHttp, record("B"));
  pass(500ms);
  EXPECT_EQ(steps.steps, (std::vector<std::string>{"start socket"}));
  steps.startSettled = true;
  pass(20ms);
  EXPECT_EQ(steps.steps, (std::vector<std::string>{"start socket", "finish socket start", "A done", "start http", "B done"}));

  steps.steps.clear();
  steps.startSettled = false;
  cycle.submit(ServerCommand::RestartSocket, record("C"));
  pass(1000ms + kRestartPause + 100ms);
  EXPECT_EQ(steps.steps, (std::vector<std::string>{"begin socket stop", "finish socket stop", "start socket"}));
  cycle.submit(ServerCommand::Quit, record("Q"));
  pass(kQuitBudget);
  ASSERT_GE(steps.steps.size(), 5u);
  EXPECT_EQ(steps.steps[3], "finish socket start");
  EXPECT_EQ(steps.steps[4], "C done");
  EXPECT_TRUE(cycle.ended());
}

}  // namespace
}  // namespace parlo::app
