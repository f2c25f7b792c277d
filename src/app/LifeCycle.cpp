/*
 * Runs server commands one at a time on the main loop. submit posts a command, accept queues it,
 * and runNext starts the first one and sets busy_. Each command is a chain of continuations
 * through after and waitUntil that ends in complete, which clears busy_, answers the caller and
 * starts the next. endMutex_ orders posts against the quit; the queue and timers need no lock
 * because only the loop thread touches them.
 */
#include "app/LifeCycle.h"

#include <algorithm>

namespace parlo::app {

namespace {

// What a quit keeps for the steps after the socket server's stop (the HTTP
// server, the stop-time programs, the outside-world work).
constexpr std::chrono::milliseconds kQuitReserve{3000};

}  // namespace

LifeCycle::LifeCycle(MainLoop& loop, ServerSteps& steps, LifeCycleTimes times)
    : loop_(loop), steps_(steps), times_(times) {}

// The timer callbacks hold this, so both timers must be stopped. Commands still queued are
// answered with false.
LifeCycle::~LifeCycle() {
  if (restartTimer_) loop_.stopTimer(restartTimer_);
  if (waitTimer_) loop_.stopTimer(waitTimer_);
  for (Pending& p : waiting_)
    if (p.done) p.done(false);
}

void LifeCycle::submit(ServerCommand command, CommandDone done) {
  const bool quit = command == ServerCommand::Quit;
  {
    // Held over the test, the flag and the post together, so no other thread can slip a command in
    // behind the quit.
    LockGuard lock(endMutex_);
    if (!quitting_) {
      // The quit is the last command posted: everything posted before it is
      // taken before it.
      if (quit) quitting_ = true;
      loop_.post([this, pending = Pending{command, std::move(done)}]() mutable { accept(std::move(pending)); });
      return;
    }
    if (quit && !ended_) {  // answered when the quit under way ends
      if (done) endWaiters_.push_back(std::move(done));
      return;
    }
  }
  // Runs outside the lock, so done may call submit again without deadlock. A quit that arrives
  // after the end is answered true, other commands false.
  finish(std::move(done), quit);
}

void LifeCycle::accept(Pending pending) {
  if (pending.command == ServerCommand::Quit) {
    // The budget counts from here, and from now on capped() shortens the waits of the command
    // under way too.
    quitDeadline_ = loop_.now() + kQuitBudget;
    if (restartTimer_) loop_.stopTimer(restartTimer_);
    restartTimer_ = 0;
    // What waits behind the command under way is dropped; the quit comes next.
    for (Pending& p : waiting_) finish(std::move(p.done), false);
    waiting_.clear();
  }
  waiting_.push_back(std::move(pending));
  // Does nothing while a command is under way; its complete then starts what was queued here.
  runNext();
}

void LifeCycle::finish(CommandDone done, bool ran) {
  if (!done) return;
  // An exception from a callback is swallowed, as it would otherwise keep complete from reaching
  // runNext and the queue would stand still.
  try {
    done(ran);
  } catch (...) {
  }
}

void LifeCycle::runNext() {
  if (busy_ || waiting_.empty()) return;
  Pending p = std::move(waiting_.front());
  waiting_.pop_front();
  // A quit was asked for (it may still be on its way to the loop).
  if (quitting_ && p.command != ServerCommand::Quit) {
    finish(std::move(p.done), false);
    return runNext();
  }
  busy_ = true;
  auto complete = [this, done = std::move(p.done)](bool ran) mutable {
    // Must be cleared before runNext, which returns at once while it is set.
    busy_ = false;
    finish(std::move(done), ran);
    runNext();
  };
  switch (p.command) {
    case ServerCommand::StartSocket:
      return startSocket([complete]() mutable { complete(true); });
    case ServerCommand::StopSocket:
      return stopSocket([complete]() mutable { complete(true); });
    case ServerCommand::RestartSocket:
      return stopSocket([this, complete]() mutable {
        after(kRestartPause, [this, complete]() mutable {
          // A quit may have come during the pause; the socket server then stays stopped and the
          // restart is answered with false.
          if (quitting_) return complete(false);
          startSocket([complete]() mutable { complete(true); });
        });
      });
    case ServerCommand::StartHttp:
      steps_.startHttp();
      return complete(true);
    case ServerCommand::StopHttp:
      return stopHttp([complete]() mutable { complete(true); });
    case ServerCommand::RestartHttp:
      return stopHttp([this, complete]() mutable {
        after(kRestartPause, [this, complete]() mutable {
          if (quitting_) return complete(false);
          steps_.startHttp();
          complete(true);
        });
      });
    case ServerCommand::Reload:
      steps_.reload();
      return complete(true);
    case ServerCommand::Quit:
      return runQuit([complete](bool ran) mutable { complete(ran); });
  }
}

void LifeCycle::startSocket(Continue next) {
  steps_.startSocket();
  // Settled or out of time, the start goes on to finishSocketStart, which decides whether to
  // listen.
  waitUntil([this] { return steps_.socketStartSettled(); }, loop_.now() + times_.startSettle, [this, next](bool) {
    steps_.finishSocketStart();
    next();
  });
}

void LifeCycle::stopSocket(Continue next) {
  // With nothing to stop, the waits and the pause are skipped.
  if (!steps_.beginSocketStop()) return next();
  auto close = [this, next](bool) {
    after(times_.stopPause, [this, next] {
      steps_.finishSocketStop();
      next();
    });
  };
  auto gone = [this] { return steps_.socketConnectionsGone(); };
  // Two stages: connections first get times_.drain to end by themselves, then are cut off and get
  // times_.abortDrain. With the default times and the pause, a stop takes up to about 5 + 5 + 1
  // seconds, less during a quit.
  waitUntil(gone, loop_.now() + times_.drain, [this, gone, close](bool allGone) {
    if (allGone) return close(true);
    steps_.abortSocketConnections();
    waitUntil(gone, loop_.now() + times_.abortDrain, close);
  });
}

void LifeCycle::stopHttp(Continue next) {
  if (!steps_.beginHttpStop()) return next();
  // The plug-ins and settings a handler may still use stay until it ends.
  waitUntil([this] { return steps_.httpHandlersIdle(); }, loop_.now() + times_.handlers, [this, next](bool) {
    steps_.finishHttpStop();
    next();
  });
}

void LifeCycle::runQuit(CommandDone done) {
  // The HTTP stop begins only after the socket stop is over, and the closing steps after both, so
  // each has to leave time for the next.
  stopSocket([this, done] {
    stopHttp([this, done] {
      steps_.stopAdminServer();
      steps_.runStopPrograms();
      steps_.finishOutsideWork(quitDeadline_);
      std::vector<CommandDone> waiters;
      {
        LockGuard lock(endMutex_);
        // Set under the same lock as the swap: a second quit either is among the waiters taken
        // here or sees ended_ and is answered by submit itself.
        ended_ = true;
        waiters.swap(endWaiters_);
      }
      finish(done, true);
      for (CommandDone& w : waiters) finish(std::move(w), true);
      loop_.quit();
    });
  });
}

void LifeCycle::requestRestart(int32_t delaySeconds) {
  // Held across the post, so that this request cannot land behind a quit.
  LockGuard lock(endMutex_);
  if (quitting_) return;
  loop_.post([this, delaySeconds] {
    if (quitting_) return;
    restartDelay_ = delaySeconds;
    restartTicks_ = 0;
    if (restartTimer_) loop_.stopTimer(restartTimer_);
    restartTimer_ = loop_.startTimer(std::chrono::seconds(1), [this] { restartTick(); });
  });
}

void LifeCycle::restartTick() {
  // A delay of 3 returns on ticks one and two and fires on the third; 0 or less fires on the
  // first.
  if (++restartTicks_ < restartDelay_) return;
  loop_.stopTimer(restartTimer_);
  restartTimer_ = 0;
  accept(Pending{ServerCommand::RestartSocket, {}});
}

LoopClock::time_point LifeCycle::capped(LoopClock::time_point deadline) const {
  // quitting_ is set in submit, the deadline only later in accept; until then the deadline is
  // still zero and must not be used. Once it is set, waits end by 10 - 3 = 7 seconds after the
  // quit was accepted.
  if (quitting_ && quitDeadline_ != LoopClock::time_point{})
    return std::min(deadline, quitDeadline_ - kQuitReserve);
  return deadline;
}

void LifeCycle::after(std::chrono::milliseconds delay, Continue next) {
  // Rounded up, so the timer does not fire a fraction of a millisecond early; a limit already past
  // gives a delay of 0.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(capped(loop_.now() + delay) - loop_.now());
  waitTimer_ = loop_.runAfter(std::max(left, std::chrono::milliseconds(0)), [this, next = std::move(next)] {
    // Cleared before next runs, because next may arm another wait and store its timer here.
    waitTimer_ = 0;
    next();
  });
}

void LifeCycle::waitUntil(std::function<bool()> done, LoopClock::time_point deadline,
                          std::function<void(bool)> next) {
  // Tested before the deadline, so a condition met by the last look still counts as success.
  if (done()) return next(true);
  // A quit that arrives meanwhile shortens the wait.
  if (loop_.now() >= capped(deadline)) return next(false);
  // Passes on the deadline as given, not the capped one, so each look works out the cap afresh.
  after(times_.poll, [this, done = std::move(done), deadline, next = std::move(next)] { waitUntil(done, deadline, next); });
}

}  // namespace parlo::app
