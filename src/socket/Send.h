#pragma once
// Sending one message to one client, and the disconnect action.
#include <string>
#include <string_view>

#include "net/Connection.h"
#include "socket/Client.h"

namespace parlo::socket {

struct SocketParts;
class Answer;
class Notice;

// The wire form of a message body: "<protocol>" + body + "</protocol>", NUL, CR, LF.
std::string makeFrame(std::string_view body);
// The same for a notice, written straight into its frame.
std::string makeFrame(const Notice& notice);

// Sends one message body to one client (queued, never blocks on the socket)
// and posts it to the protocol channel. Never fails towards the caller.
void sendMsg(SocketParts& m, TClient& client, const std::string& body);
// The same for an answer, framed as it is written out.
void sendAnswer(SocketParts& m, TClient& client, const Answer& answer);

// One frame queued for many clients (a room's notice): each copy is queued as
// sendMsg queues it; the traffic counters and the protocol log (one line per
// copy, as for single sends) take the copies together when it ends.
class FrameFanout {
 public:
  FrameFanout(SocketParts& m, std::string frame) : m_(m), frame_(std::move(frame)) {}
  ~FrameFanout();
  FrameFanout(const FrameFanout&) = delete;
  FrameFanout& operator=(const FrameFanout&) = delete;

  void to(TClient& client);

 private:
  SocketParts& m_;
  const std::string frame_;
  uint32_t copies_ = 0;  // queued so far
};
// Writes bytes as they are, outside the protocol envelope and the protocol log.
void sendRaw(SocketParts& m, TClient& client, const std::string& bytes);

// The disconnect action (fromServer false, with the request's sid) and the
// server's way of ending a connection (fromServer true).
void actionDisconnect(SocketParts& m, TClient& client, std::string_view sid, bool fromServer);

}  // namespace parlo::socket
