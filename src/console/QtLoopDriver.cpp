#include "console/QtLoopDriver.h"

namespace parlo::console {

QtLoopDriver::QtLoopDriver(MainLoop& loop, QObject* parent) : QObject(parent), loop_(loop) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &QtLoopDriver::serve);
  // Called by posters under the loop's lock: only schedule, one call at a time.
  loop_.setWakeHandler([this] {
    if (!wakePending_.exchange(true)) QMetaObject::invokeMethod(this, &QtLoopDriver::serve, Qt::QueuedConnection);
  });
  timer_.start(0);
}

QtLoopDriver::~QtLoopDriver() { loop_.setWakeHandler({}); }

void QtLoopDriver::serve() {
  wakePending_ = false;
  auto next = loop_.serveReady();
  timer_.start(static_cast<int>(next.count()));
}

}  // namespace parlo::console
