/*
 * Keeps the connection alive by shared ownership and pauses its reading; send passes the answer on
 * before it resumes reading, so the client's next request cannot overtake it.
 */
#include "socket/HeldAnswer.h"

#include "socket/Send.h"
#include "socket/SocketParts.h"

namespace parlo::socket {

HeldAnswer::HeldAnswer(const ActionRequest& r)
    : m_(&r.m), connection_(r.client.connection.shared_from_this()), action_(r.action), sid_(r.sid) {
  connection_->pauseReading();
}

void HeldAnswer::send(const Answer& answer) const {
  sendMsg(*m_, client(), answer.text());
  release();
}

}  // namespace parlo::socket
