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

// The protocol-log text of a frame. A room's notice is one frame queued for
// every member, so the text is made once per frame and thread. The weak
// reference keeps the last frame's control block alive, so no other frame
// can be owner-equal to it.
const std::shared_ptr<const std::string>& frameLogText(const net::Frame& frame) {
  thread_local std::weak_ptr<const std::string> lastFrame;
  thread_local std::shared_ptr<const std::string> lastText;
  if (lastFrame.owner_before(frame) || frame.owner_before(lastFrame)) {
    lastText = std::make_shared<const std::string>(
        log::protocolLogText(std::string_view(*frame).substr(0, frame->size() - kTerminator.size())));
    lastFrame = frame;
  }
  return lastText;
}
}  // namespace

net::Frame makeFrame(const std::string& body) {
  auto frame = std::make_shared<std::string>();
  frame->reserve(kOpen.size() + body.size() + kClose.size() + kTerminator.size());
  frame->append(kOpen).append(body).append(kClose).append(kTerminator);
  return frame;
}

void sendFrame(SocketParts& m, TClient& client, const net::Frame& frame) {
  auto result = client.connection.enqueue(frame);
  if (result != net::Connection::QueueResult::Queued) {
    report(m, client, result);
    return;
  }
  TrafficCounters::add(m.traffic.messagesSent);
  TrafficCounters::add(m.traffic.bytesOut, frame->size());
  if (m.log.switches.isLoggingMsg.load(std::memory_order_relaxed)) m.log.logProtocol(frameLogText(frame));
}

void sendMsg(SocketParts& m, TClient& client, const std::string& body) { sendFrame(m, client, makeFrame(body)); }

void sendRaw(SocketParts& m, TClient& client, const std::string& bytes) {
  auto result = client.connection.enqueue(std::make_shared<const std::string>(bytes));
  if (result != net::Connection::QueueResult::Queued) return report(m, client, result);
  TrafficCounters::add(m.traffic.bytesOut, bytes.size());
}

void actionDisconnect(SocketParts& m, TClient& client, const std::string& sid, bool fromServer) {
  if (!fromServer) sendMsg(m, client, Answer("disconnect", ErrorCode::Ok, sid).text());
  sendMsg(m, client, Answer::withoutCode("disconnect").attribute("sentFrom", "server").text());
  client.connection.closeAfterFlush();
}

}  // namespace parlo::socket
