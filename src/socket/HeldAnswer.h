#pragma once
// The answer of a request that is answered later, from another thread (a
// node of a cluster waits for its store): the client's reading is held from
// the moment it is made until the answer is sent, so that the client's next
// messages see the request done.
#include <memory>
#include <string>

#include "net/Connection.h"
#include "socket/ActionTable.h"

namespace parlo::socket {

class HeldAnswer {
 public:
  // On the thread handling `r`; holds the client's reading.
  explicit HeldAnswer(const ActionRequest& r);

  SocketParts& parts() const { return *m_; }
  TClient& client() const { return clientOf(*connection_); }
  // <response action="{action}" errorCode="{code}" sid="{sid}"/>, to extend.
  Answer answer(ErrorCode code) const { return Answer(action_, code, sid_); }
  // Sends the answer and lets the client's next messages in. Any thread.
  void send(const Answer& answer) const;
  // Lets the client's next messages in without an answer. Any thread.
  void release() const { connection_->resumeReading(); }

 private:
  SocketParts* m_;
  std::shared_ptr<net::Connection> connection_;
  std::string action_;
  std::string sid_;
};

}  // namespace parlo::socket
