#pragma once
// The I/O pool's queue of connections whose held reading may go on (see
// Connection::pauseReading): any thread adds a slot and signals the queue's
// event descriptor, which the pool waits on with its sockets; the I/O thread
// that takes the event takes the slots and serves them. Thread safe.
#include "net/Connection.h"
#include "net/SignalledQueue.h"

namespace parlo::net {

class ResumeQueue : public ReadWaker, public SignalledQueue<void*> {
 public:
  // Any thread: queues the slot and signals (dropped once closed; the slots
  // stay as the pool left them).
  void wake(void* slot) override { push(slot); }
};

}  // namespace parlo::net
