#include "socket/Send.h"

#include "log/LogEscape.h"
#include "net/TcpServer.h"
#include "socket/Answer.h"
#include "socket/Clients.h"
#include "socket/SocketParts.h"

namespace parlo::socket {

namespace {
constexpr std::string_view kOpen = "<protocol>";
constexpr std::string_view kTerminator{"\0\r\n", 3};
constexpr std::string_view kCloseAndTerminator{"</protocol>\0\r\n", 14};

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

// Appends "<protocol>", the body appendBody writes (about bodySize bytes), "</protocol>", the terminator.
template <class AppendBody>
void appendFramed(std::string& frame, size_t bodySize, AppendBody&& appendBody) {
  frame.reserve(frame.size() + kOpen.size() + bodySize + kCloseAndTerminator.size());
  frame.append(kOpen);
  appendBody(frame);
  frame.append(kCloseAndTerminator);
}

// The same for an answer or a notice, written straight into its frame.
template <class Message>
void appendFramedMessage(std::string& frame, const Message& message) {
  appendFramed(frame, message.sizeHint(), [&message](std::string& out) { message.appendTo(out); });
}

// Queues one copy of a frame; false (reported) when the connection takes no more.
bool queueCopy(SocketParts& m, TClient& client, std::string_view frame) {
  auto result = client.connection.enqueue(frame);
  if (result == net::Connection::QueueResult::Queued) return true;
  report(m, client, result);
  return false;
}

// The traffic counters and the protocol log for `copies` queued copies of a frame.
void countSent(SocketParts& m, std::string_view frame, uint32_t copies) {
  if (copies == 0) return;
  TrafficCounters::add(m.traffic.messagesSent, copies);
  TrafficCounters::add(m.traffic.bytesOut, uint64_t{copies} * frame.size());
  if (!m.log.switches.isLoggingMsg.load(std::memory_order_relaxed)) return;
  try {
    frame.remove_suffix(kTerminator.size());
    m.log.logProtocol(std::make_shared<const std::string>(log::protocolLogText(frame)), copies);
  } catch (...) {
  }
}

// An answer's frame is built in a buffer of the thread's, kept for the next
// one unless it grew beyond this.
constexpr size_t kKeptAnswerBytes = 16384;

}  // namespace

std::string makeFrame(std::string_view body) {
  std::string frame;
  appendFramed(frame, body.size(), [body](std::string& out) { out.append(body); });
  return frame;
}

std::string makeFrame(const Notice& notice) {
  std::string frame;
  appendFramedMessage(frame, notice);
  return frame;
}

void FrameFanout::to(TClient& client) {
  if (queueCopy(m_, client, frame_)) ++copies_;
}

FrameFanout::~FrameFanout() { countSent(m_, frame_, copies_); }

void sendMsg(SocketParts& m, TClient& client, const std::string& body) { FrameFanout(m, makeFrame(body)).to(client); }

void sendAnswer(SocketParts& m, TClient& client, const Answer& answer) {
  // Nothing below sends another answer before the frame is read for the last
  // time (the protocol log takes its own copy).
  thread_local std::string frame;
  frame.clear();
  appendFramedMessage(frame, answer);
  if (queueCopy(m, client, frame)) countSent(m, frame, 1);
  if (frame.capacity() > kKeptAnswerBytes) std::string().swap(frame);
}

void sendRaw(SocketParts& m, TClient& client, const std::string& bytes) {
  if (queueCopy(m, client, bytes)) TrafficCounters::add(m.traffic.bytesOut, bytes.size());
}

void actionDisconnect(SocketParts& m, TClient& client, std::string_view sid, bool fromServer) {
  if (!fromServer) sendMsg(m, client, Answer("disconnect", ErrorCode::Ok, sid).text());
  sendMsg(m, client, Answer::withoutCode("disconnect").attribute("sentFrom", "server").text());
  client.connection.closeAfterFlush();
}

}  // namespace parlo::socket
