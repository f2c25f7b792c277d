#pragma once
// The life cycle of the servers as one state machine on the main loop.
//
// Every start, stop, restart, reload and quit, from whatever source, is a command
// queued here and run in arrival order, one at a time; a command that arrives
// while another is under way waits for it and is answered when it is done.
// The waits inside a command (connections draining, the stop pause, the
// pause of a restart) are one-shot timers that continue it: nothing nests
// the loop and nothing holds a lock across a wait.
//
// A quit cancels the armed restart, drops the commands still waiting and
// bounds the waits of the command under way and of its own stop, so that the
// program ends within kQuitBudget in every state.
//
// Threads: submit() and requestRestart() from any thread; everything else
// runs on the loop thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "core/MainLoop.h"
#include "core/ServerCommands.h"
#include "core/ThreadAnnotations.h"

namespace parlo::app {

// What the life cycle drives. Each step runs on the loop thread, never waits
// for long and never throws.
class ServerSteps {
 public:
  virtual ~ServerSteps() = default;
  // A whole start (configuration load, listening, notices handed on). In
  // cluster mode the start waits for the node's join: it then only loads
  // and begins the join; once socketStartSettled() holds (or the wait's
  // time is up), finishSocketStart() listens or says why it does not.
  virtual void startSocket() = 0;
  virtual bool socketStartSettled() { return true; }
  virtual void finishSocketStart() {}
  // Tells every client and ends the connections once their queues are
  // delivered. False when the socket server is not running: nothing to stop.
  virtual bool beginSocketStop() = 0;
  virtual bool socketConnectionsGone() = 0;
  virtual void abortSocketConnections() = 0;
  // After the stop pause: the listeners close, the registries are emptied.
  virtual void finishSocketStop() = 0;
  virtual void startHttp() = 0;
  // Ends the HTTP connections in flight. False when the HTTP server is not
  // running: nothing to stop.
  virtual bool beginHttpStop() = 0;
  // No HTTP handler still runs (one may outlive its connection).
  virtual bool httpHandlersIdle() = 0;
  // Once the handlers are done: the registries are emptied, the plug-ins
  // unloaded.
  virtual void finishHttpStop() = 0;
  // Reads again what can be applied to the running servers (a reload); says
  // in the logs what it applied and what needs a restart.
  virtual void reload() = 0;
  // At the end of the program, after both servers stopped.
  virtual void stopAdminServer() = 0;
  virtual void runStopPrograms() = 0;
  // The outside-world work still queued gets until `deadline`; what is left
  // then is dropped.
  virtual void finishOutsideWork(LoopClock::time_point deadline) = 0;
};

struct LifeCycleTimes {
  std::chrono::milliseconds drain{5000};       // for the connections to end by themselves
  std::chrono::milliseconds abortDrain{5000};  // then, after they were cut off
  std::chrono::milliseconds handlers{5000};    // for HTTP handlers to end after a stop
  std::chrono::milliseconds stopPause{1000};   // before the listeners close
  std::chrono::milliseconds poll{10};          // how often a drain looks
  // The longest a socket start waits to settle (the node's join; its own
  // time-out, nodeTimeOut, is normally shorter).
  std::chrono::milliseconds startSettle{30000};
};

// A quit ends the program within this time, whatever it interrupts.
inline constexpr std::chrono::milliseconds kQuitBudget{10000};

class LifeCycle {
 public:
  LifeCycle(MainLoop& loop, ServerSteps& steps, LifeCycleTimes times);
  ~LifeCycle();
  LifeCycle(const LifeCycle&) = delete;
  LifeCycle& operator=(const LifeCycle&) = delete;

  // Queues the command. `done` runs on the loop thread once it is over.
  // A command that arrives after a quit is dropped at once, its `done`
  // running on the caller's thread (a second quit is answered when the
  // first ends). Any thread.
  void submit(ServerCommand command, CommandDone done = {});
  // Arms the delayed restart of the socket server: after `delaySeconds` ticks
  // of one second (at least one) a RestartSocket is queued. A second request
  // arms it anew. Any thread.
  void requestRestart(int32_t delaySeconds);

  // A quit was asked for. Any thread.
  bool quitting() const { return quitting_.load(); }
  // The quit has run to its end. Any thread.
  bool ended() const { return ended_.load(); }

 private:
  struct Pending {
    ServerCommand command;
    CommandDone done;
  };
  using Continue = std::function<void()>;

  void accept(Pending pending);
  void runNext();
  void finish(CommandDone done, bool ran);
  void startSocket(Continue next);
  void stopSocket(Continue next);
  void stopHttp(Continue next);
  void restartTick();
  void runQuit(CommandDone done);
  // Continues with `next` after `delay`, shortened when a quit needs it.
  void after(std::chrono::milliseconds delay, Continue next);
  // Continues with true once `done()` holds, or with false at `deadline`
  // (shortened likewise).
  void waitUntil(std::function<bool()> done, LoopClock::time_point deadline, std::function<void(bool)> next);
  // The latest a wait may last to: `deadline`, or less during a quit.
  LoopClock::time_point capped(LoopClock::time_point deadline) const;

  MainLoop& loop_;
  ServerSteps& steps_;
  const LifeCycleTimes times_;
  std::atomic<bool> quitting_{false};
  // Orders the posts of submit() with the quit: nothing is posted after it.
  Mutex endMutex_;
  std::atomic<bool> ended_{false};                            // written under endMutex_
  std::vector<CommandDone> endWaiters_ GUARDED_BY(endMutex_);  // quits that came during the quit

  // Loop thread only.
  std::deque<Pending> waiting_;
  bool busy_ = false;
  LoopClock::time_point quitDeadline_{};
  int32_t restartDelay_ = 0;
  int32_t restartTicks_ = 0;
  MainLoop::TimerId restartTimer_ = 0;
  MainLoop::TimerId waitTimer_ = 0;  // the one wait of the command under way
};

}  // namespace parlo::app
