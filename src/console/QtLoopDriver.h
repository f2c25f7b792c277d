#pragma once
// Runs the server's main loop inside Qt's event loop: the loop's jobs and
// timers are served on the Qt thread whenever a job is posted (from any
// thread) or a timer falls due. The loop must belong to the Qt thread.
#include <atomic>

#include <QObject>
#include <QTimer>

#include "core/MainLoop.h"

namespace parlo::console {

class QtLoopDriver : public QObject {
  Q_OBJECT
 public:
  explicit QtLoopDriver(MainLoop& loop, QObject* parent = nullptr);
  ~QtLoopDriver() override;

 private:
  void serve();

  MainLoop& loop_;
  QTimer timer_;                         // Qt thread only: the next due timer of the loop
  std::atomic<bool> wakePending_{false};  // set by posters, cleared by serve()
};

}  // namespace parlo::console
