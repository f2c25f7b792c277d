// One run of the socket server's message handler: special requests, the
// envelope, parsing and dispatch.
#include <pugixml.hpp>

#include <algorithm>

#include "core/FramedList.h"
#include "log/LogChannels.h"
#include "log/LogEscape.h"
#include "socket/ActionTable.h"
#include "socket/Answer.h"
#include "socket/Clients.h"
#include "socket/Send.h"
#include "socket/SocketParts.h"
#include "socket/XmlSocketHandler.h"
#include "xml/WellFormed.h"
#include "xml/XmlEscape.h"

namespace parlo::socket {

namespace {
constexpr size_t kMinEnvelopeLength = 22;
// The length is given because the text starts with a NUL, at which a plain C string would end and
// leave this empty.
const std::string kTerminator("\0\r\n", 3);

bool containsIgnoreCase(const std::string& text, std::string_view needle) {
  if (needle.size() > text.size()) return false;
  if (text.starts_with(needle)) return true;  // where a client's message has it
  for (size_t i = 0; i + needle.size() <= text.size(); ++i)
    if (equalsIgnoreAsciiCase(std::string_view(text).substr(i, needle.size()), needle)) return true;
  return false;
}

// Sent outside the protocol envelope, then the connection is ended; the caller must do nothing
// more with this message.
void answerPolicy(SocketParts& m, TClient& client, const std::string& peerIp) {
  std::string text = m.identity.policy.text();
  sendRaw(m, client, text + kTerminator);
  m.log.logProtocol(text);
  m.log.logServer("Policy File Request: " + peerIp);
  actionDisconnect(m, client, "", true);
}

void answerServerId(SocketParts& m, TClient& client, const std::string& peerIp) {
  const std::string& id = m.socketServer.settings.socketServerId;
  // Without a configured id the client gets no answer, but the request is logged all the same. The
  // connection stays open, unlike after a policy request.
  if (!id.empty()) {
    std::string answer = "<socket-server";
    xml::appendAttribute(answer, "id", id);
    sendRaw(m, client, answer + "/>" + kTerminator);
  }
  m.log.logServer("Server identification: " + peerIp);
}

// The two requests answered outside the protocol, wherever they stand in a
// message (the policy file's first), found in one pass over its tags.
enum class SpecialRequest { None, PolicyFile, ServerId };
SpecialRequest findSpecialRequest(std::string_view message) {
  constexpr std::string_view kPolicyFile = "<policy-file-request/>";
  constexpr std::string_view kServerId = "<socket-server-id/>";
  // Both name themselves with a '-': most messages have none.
  if (message.find('-') == std::string_view::npos) return SpecialRequest::None;
  bool serverId = false;
  for (size_t at = message.find('<'); at != std::string_view::npos; at = message.find('<', at + 1)) {
    std::string_view tag = message.substr(at);
    if (tag.size() < 2 || (tag[1] != 'p' && tag[1] != 's')) continue;
    if (tag.starts_with(kPolicyFile)) return SpecialRequest::PolicyFile;
    serverId = serverId || tag.starts_with(kServerId);
  }
  return serverId ? SpecialRequest::ServerId : SpecialRequest::None;
}

// The envelope check and the parse: the action element (the root's first
// child), or none (after logging) when the message is malformed.
pugi::xml_node parseMessage(SocketParts& m, const ClientView& view, std::string& message, pugi::xml_document& doc) {
  if (message.size() < kMinEnvelopeLength || !containsIgnoreCase(message, "<protocol>")) {
    m.log.logError("Error xml protocol: " + log::escapeLogText(view.nickName) + " [" + view.peerIp + "]");
    return {};
  }
  std::string error;
  pugi::xml_node first;
  // Parsed inside the message itself: keep the start the error line shows.
  const size_t length = message.size();
  // A buffer of this thread's, kept for the next message: no allocation each time.
  thread_local std::string original;
  original.assign(m.log.switches.isLoggingError.load(std::memory_order_relaxed) ? log::loggedPart(message)
                                                                                  : std::string_view());
  size_t maxDepth = static_cast<size_t>(std::max(0, m.socketServer.settings.maxXmlDepth));
  if (xml::parseWellFormed(doc, message, maxDepth, error)) {
    first = doc.document_element().first_child();
    if (!first) error = "The root element has no child";
  }
  if (!first)
    m.log.logError("Load XML [" + view.peerIp + "]" + log::quotedMessageText(original, length) + " :" +
                   log::escapeLogText(error));
  return first;
}

// The answer to a well-formed request: its handler's (none: not answered), or
// the dispatcher's own when the action is unknown or wants a login first.
std::optional<Answer> dispatch(SocketParts& m, TClient& client, const ClientView& view, pugi::xml_node element,
                               std::string_view action, std::string_view sid) {
  const ActionRoute* route = m.findAction(action);
  if ((!route || route->loginNeeded) && !view.isLoggedIn) return Answer(ErrorCode::NotLoggedIn);
  if (!route || !route->handler) return Answer(ErrorCode::UnknownAction);
  ActionRequest request{m, client, view, element, sid, route->name};
  return route->handler(request);
}

void answerMalformed(SocketParts& m, TClient& client) {
  sendMsg(m, client, Answer(ErrorCode::Malformed).text());
  int32_t errors;
  {
    ContextsLock lock(m);
    // Raised under the lock that guards the field, while the sending waits until it is released.
    // The count starts at 0, so the first malformed message brings it to 1 and ends the
    // connection.
    errors = ++client.errorCount;
  }
  if (errors > 0) {
    sendMsg(m, client, disconnectNotice(DisconnectReason::MalformedMessage));
    actionDisconnect(m, client, "", true);
  }
}
}  // namespace

void xmlServerExecute(SocketParts& m, TClient& client, std::string& message) {
  if (m.log.switches.isLoggingMsg.load(std::memory_order_relaxed)) m.log.logProtocol(log::protocolLogText(message));
  bool timedOut = false;
  const ClientView view = [&] {
    ContextsLock lock(m);
    // The login time-out is counted from the moment of connection, to the
    // microsecond; a logged-in client's time stamp only counts its idle
    // seconds, and the coarse clock is cheaper to read.
    const TDateTime now = client.isLoggedIn ? m.clock.coarseNowDateTime() : m.clock.nowDateTime();
    client.lastMessageTime = now;
    timedOut = loginTimedOut(m, client, now);
    return viewLocked(client);
  }();
  if (timedOut) {
    endLoginTimeOut(m, client);
    return;
  }
  switch (findSpecialRequest(message)) {
    case SpecialRequest::PolicyFile:
      answerPolicy(m, client, view.peerIp);
      return;
    case SpecialRequest::ServerId:
      answerServerId(m, client, view.peerIp);
      return;
    case SpecialRequest::None:
      break;
  }
  pugi::xml_document doc;
  const pugi::xml_node element = parseMessage(m, view, message, doc);
  if (!element) {
    answerMalformed(m, client);
    return;
  }
  const std::string_view action = element.name();
  const std::string_view sid = element.attribute("sid").value();

  if (action == "disconnect") {
    actionDisconnect(m, client, sid, false);
    return;
  }
  if (std::optional<Answer> answer = dispatch(m, client, view, element, action, sid)) sendAnswer(m, client, *answer);
}

}  // namespace parlo::socket
