#include "socket/Send.h"

#include "log/LogEscape.h"
#include "net/TcpServer.h"
#include "socket/Answer.h"
#include "socket/Clients.h"
#include "socket/SocketParts.h"

namespace parlo::socket {

namespace {
constexpr std::string_view kOpen = "<protocol>";
constexpr std::string_view kClose = "</protocol>";
constexpr std::string_view kTerminator{"\0\r\n", 3};

// One line per connection: once a connection is closing, every later send to
// it fails the same way, and a room of leaving members would otherwise fill
// the error log with one line per notice.
void report(SocketParts& m, TClient& client, net::Connection::QueueResult result) {
  if (!client.connection.firstSendFailure()) return;
  if (result == net::Connection::QueueResult::Overflow) TrafficCounters::add(m.traffic.sendQueueDrops);
  if (result == net::Connection::QueueResult::Overflow) {
    std::string who;
    {
      ContextsLock lock(m);  // recursive: the sender may hold it already
      who = log::escapeLogText(client.nickName) + " [" + client.peerIp + "]";
    }
    m.log.logError("sendMsg: send queue of " + who + " over " +
                   std::to_string(m.socketServer.tcpServer().sendQueueLimit()) + " bytes, connection dropped");
  } else if (result == net::Connection::QueueResult::Closed)
    m.log.logError("sendMsg: Connection closed gracefully.");
}

// "<protocol>", the body appendBody writes (about bodySize bytes), "</protocol>", the terminator.
template <class AppendBody>
std::string framed(size_t bodySize, AppendBody&& appendBody) {
  std::string frame;
  frame.reserve(kOpen.size() + bodySize + kClose.size() + kTerminator.size());
  frame.append(kOpen);
  appendBody(frame);
  frame.append(kClose).append(kTerminator);
  return frame;
}

// The same for an answer or a notice, written straight into its frame.
template <class Message>
std::string framedMessage(const Message& message) {
  return framed(message.sizeHint(), [&message](std::string& frame) { message.appendTo(frame); });
}

}  // namespace

std::string makeFrame(std::string_view body) {
  return framed(body.size(), [body](std::string& frame) { frame.append(body); });
}

std::string makeFrame(const Notice& notice) { return framedMessage(notice); }

void FrameFanout::to(TClient& client) {
  auto result = client.connection.enqueue(frame_);
  if (result == net::Connection::QueueResult::Queued)
    ++copies_;
  else
    report(m_, client, result);
}

FrameFanout::~FrameFanout() {
  if (copies_ == 0) return;
  TrafficCounters::add(m_.traffic.messagesSent, copies_);
  TrafficCounters::add(m_.traffic.bytesOut, uint64_t{copies_} * frame_.size());
  if (!m_.log.switches.isLoggingMsg.load(std::memory_order_relaxed)) return;
  try {
    std::string_view body(frame_);
    body.remove_suffix(kTerminator.size());
    m_.log.logProtocol(std::make_shared<const std::string>(log::protocolLogText(body)), copies_);
  } catch (...) {
  }
}

void sendMsg(SocketParts& m, TClient& client, const std::string& body) { FrameFanout(m, makeFrame(body)).to(client); }

void sendAnswer(SocketParts& m, TClient& client, const Answer& answer) {
  FrameFanout(m, framedMessage(answer)).to(client);
}

void sendRaw(SocketParts& m, TClient& client, const std::string& bytes) {
  auto result = client.connection.enqueue(bytes);
  if (result != net::Connection::QueueResult::Queued) return report(m, client, result);
  TrafficCounters::add(m.traffic.bytesOut, bytes.size());
}

void actionDisconnect(SocketParts& m, TClient& client, const std::string& sid, bool fromServer) {
  if (!fromServer) sendMsg(m, client, Answer("disconnect", ErrorCode::Ok, sid).text());
  sendMsg(m, client, Answer::withoutCode("disconnect").attribute("sentFrom", "server").text());
  client.connection.closeAfterFlush();
}

}  // namespace parlo::socket
