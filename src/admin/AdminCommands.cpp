/*
 * Each request is dispatched on its lower-cased "action" to one handler, which fills the answer
 * with an XML body. The dispatcher first refuses state-changing commands from a foreign origin,
 * then serves login and logout, and only then demands a logged-in session for the rest. Handlers
 * share the server's state through SocketParts and keep nothing between requests. Most of them
 * catch exceptions and log them under a prefix of their own, so a failed step does not leave the
 * request thread as an exception.
 */
#include "admin/AdminCommands.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "accounts/AdminLogin.h"
#include "admin/ClusterAdmin.h"
#include "admin/DomainRooms.h"
#include "admin/RequestOrigin.h"
#include "admin/SocketClients.h"
#include "core/FramedList.h"
#include "core/Platform.h"
#include "http/ResultsStatus.h"
#include "http/RootPath.h"
#include "log/LogEscape.h"
#include "net/TcpServer.h"
#include "socket/AdminMessage.h"
#include "socket/ClusterDelivery.h"
#include "socket/SocketParts.h"
#include "xml/XmlEscape.h"

namespace parlo::admin {

namespace {

constexpr accounts::AdminLoginLines kHttpAdminLoginLines{"Login admin http", "Login admin http refused", ""};

// Sets only the type and the body. Headers already in the answer stay, so a Set-Cookie placed
// before this call still goes out with the XML.
void answerXml(http::HttpAnswer& answer, std::string body) {
  answer.contentType = "text/xml";
  answer.body = std::move(body);
}

// The text comes back with its leading space, so callers join it straight to an element name:
// "<status" followed by errorCode 0 gives <status errorCode="0".
std::string attribute(std::string_view name, std::string_view value) {
  std::string out;
  xml::appendAttribute(out, name, value);
  return out;
}

// The session cookie the answer sets, in place of one set before.
void setSessionCookie(http::HttpAnswer& answer, std::string value) {
  // The HTTP server may already have added a cookie for a session this request started. Without
  // the erase the answer would carry two Set-Cookie headers naming different identifiers.
  std::erase_if(answer.headers, [](const auto& h) { return h.first == "Set-Cookie"; });
  answer.headers.emplace_back("Set-Cookie", std::move(value));
}

// The commands that change something: refused when a browser says another
// origin sent them (RequestOrigin.h). Logging in and out count: a page
// elsewhere must not choose the session a browser works in, nor end it.
bool changesState(const std::string& action) {
  // The comparison is exact, so the caller must pass the action in lower case. A new command that
  // changes something has to be added here as well as to the dispatcher, or it runs without the
  // origin check.
  for (const char* a : {"login", "logout", "restartsocket", "restarthttp", "ban", "adminmsg"})
    if (action == a) return true;
  return false;
}

// A refused login returns before the session is touched, so a session that was logged in already
// stays as it was. If an exception is caught, the answer is left as the caller prepared it.
void login(socket::SocketParts& m, AdminSessions& sessions, const std::optional<AdminSessions::Session>& session,
           const http::HttpRequest& request, http::HttpAnswer& answer) {
  try {
    std::string user = request.param("user");
    ErrorCode code = accounts::checkAdminLogin(m.admin, m.log, kHttpAdminLoginLines, request.remoteIp, user,
                                               request.param("password"));
    if (code != ErrorCode::Ok) return answerXml(answer, http::resultsStatus(http::StatusCode::AdminLoginRefused));
    // The session goes on under a new identifier: one planted before the
    // login is not logged in.
    if (session)
      if (std::optional<std::string> renewed = sessions.logIn(session->id, user))
        setSessionCookie(answer, AdminSessions::cookieHeader(*renewed));
    answerXml(answer, resultsOk(request.param("sid"), ""));
  } catch (const std::exception& e) {
    m.log.logError(std::string("adminLogin: ") + e.what());
  }
}

// Gathers the figures in two guarded steps, so that a failure in either still yields an answer.
void serverInfo(socket::SocketParts& m, const std::string& sid, http::HttpAnswer& answer) {
  try {
    uint64_t rss = residentSetBytes();
    // Zero stands for an unreadable size. Throwing here skips the store below, so the answer
    // reports the last size that was read instead of 0.
    if (rss == 0) throw std::runtime_error("the resident size cannot be read");
    m.socketServer.lastWorkingSet = rss;
  } catch (const std::exception& e) {
    m.log.logError(std::string("adminInfo: ") + e.what());
  }
  // Counts this node's connections only, while clientList adds the users of other nodes: with 3
  // here and 2 elsewhere, serverinfo says 3 and clientlist says 5.
  size_t clientCount = socketClientRows(m).size();
  std::string data = "<data";
  // Every attribute is built whole before it is appended. If one throws, those already in the text
  // are kept and the element is still closed properly after the catch.
  try {
    TDateTime now = m.clock.nowDateTime();
    TDateTime started = m.socketServer.startTime.load();
    data += attribute("clientCount", std::to_string(clientCount));
    data += attribute("thread", std::to_string(m.socketServer.tcpServer().liveConnections()));
    // Bytes become whole kilobytes, rounded down: 52,428,800 is shown as 51200, and anything below
    // 1024 as 0. The message length limit below is divided the same way.
    data += attribute("memory", std::to_string(m.socketServer.lastWorkingSet.load() / 1024));
    data += attribute("productName", m.identity.productName);
    data += attribute("fileVersion", m.identity.fileVersion);
    data += attribute("protocolVersion", m.identity.protocolVersion);
    data += attribute("serverDate", formatDate(now));
    data += attribute("serverTime", formatTime(now));
    data += attribute("startServerDate", formatDate(started));
    data += attribute("startServerTime", formatTime(started));
    data += attribute("maxMsgLength", std::to_string(m.socketServer.settings.maxMsgLength.load() / 1024));
  } catch (const std::exception& e) {
    m.log.logError(std::string("adminInfo2: ") + e.what());
  }
  data += " />";
  answerXml(answer, resultsOk(sid, data));
}

// A restart of one server: a command of the life cycle, which runs it after
// the commands before it (from the console, the restart timer, other
// requests); this request thread waits for it, holding nothing, and answers
// after the pause that follows the start.
void restart(socket::SocketParts& m, ServerCommand command, const char* failurePrefix, const std::string& sid,
             http::HttpAnswer& answer) {
  std::string failure;
  try {
    if (m.control.runAndWait(command))
      std::this_thread::sleep_for(kRestartPause);
    else
      failure = "the program is ending";
  } catch (const std::exception& e) {
    failure = e.what();
    // An exception with an empty text would otherwise look like success to the test below.
    if (failure.empty()) failure = "failed";
  }
  if (!failure.empty()) {
    m.log.logError(failurePrefix + failure);
    return;
  }
  answerXml(answer, resultsOk(sid, ""));
}

// Tries this node first. Only when banSocketClient returns no address is the nickname handed to
// the cluster, so one request never takes both routes.
void ban(socket::SocketParts& m, const AdminSessions::Session& session, const http::HttpRequest& request,
         http::HttpAnswer& answer) {
  try {
    std::string nickName = request.param("nickName");
    if (auto bannedIp = banSocketClient(m, nickName, request.param("msg"))) {
      // The nickname and account are escaped because they began as request text, which could
      // otherwise break up the log line.
      m.log.logServer("Ban admin http: " + log::escapeLogText(nickName) + " [" + *bannedIp + "] by " +
                      log::escapeLogText(session.account) + " [" + request.remoteIp + "]");
      socket::tellBlackListElsewhere(m, {*bannedIp});
    } else {
      // A node of a cluster: the node that has the user bans it.
      banElsewhere(m, nickName, request.param("msg"), session.account);
    }
  } catch (const std::exception& e) {
    m.log.logError(std::string("adminBan: ") + e.what());
  }
  answerXml(answer, resultsOk(request.param("sid"), ""));
}

// Works without a session too: the browser is told to forget its cookie either way. Replacing the
// header also drops a cookie the server added for a session started by this same request.
void logout(AdminSessions& sessions, const std::optional<AdminSessions::Session>& session, const std::string& sid,
            http::HttpAnswer& answer) {
  if (session) sessions.end(session->id);
  setSessionCookie(answer, AdminSessions::endedCookieHeader());
  answerXml(answer, resultsOk(sid, ""));
}

// Translates the codes that adminMessageCode gives for an unusable request. The caller handles Ok
// beforehand, so the default is left for codes that have no status of their own.
http::StatusCode adminMessageStatus(ErrorCode code) {
  switch (code) {
    case ErrorCode::AdminMsgNoAudience: return http::StatusCode::AdminMsgNoAudience;
    case ErrorCode::AdminMsgNoRecipient: return http::StatusCode::AdminMsgNoRecipient;
    case ErrorCode::AdminMsgNoData: return http::StatusCode::AdminMsgNoData;
    default: return http::StatusCode::UnknownCommandOrFailure;
  }
}

// adminMsg from the administration server: the text of "msg" as the data
// element of the notice, to the audience of "who" and "sendTo".
void adminMessage(socket::SocketParts& m, const AdminSessions::Session& session, const http::HttpRequest& request,
                  http::HttpAnswer& answer) {
  try {
    std::string who = request.param("who");
    std::string sendTo = request.param("sendTo");
    std::string text = request.param("msg");
    // The audience and the presence of text are checked before anything is sent, so a refused
    // message reaches nobody and is not logged as sent.
    ErrorCode code = socket::adminMessageCode(who, sendTo, !text.empty());
    if (code != ErrorCode::Ok) return answerXml(answer, http::resultsStatus(adminMessageStatus(code)));
    // Escaping keeps markup typed into the message as plain text inside the data element, so it
    // cannot close that element early.
    socket::AdminMessageReach reach = socket::sendAdminMessage(m, who, sendTo, "<data>" + xml::escape(text) + "</data>");
    m.log.logServer("Message admin http: " + log::escapeLogText(who) + " " + log::escapeLogText(sendTo) + " to " +
                    std::to_string(reach.addressed) + " by " + log::escapeLogText(session.account) + " [" +
                    request.remoteIp + "]");
    answerXml(answer, resultsOk(request.param("sid"), "<data recipients=\"" + std::to_string(reach.addressed) + "\"/>"));
  } catch (const std::exception& e) {
    m.log.logError(std::string("adminMsg: ") + e.what());
  }
}

// The rooms of each domain with their members.
void roomList(socket::SocketParts& m, const std::string& sid, http::HttpAnswer& answer) {
  // The document is built completely before answerXml runs, so an exception midway leaves no
  // partial list in the answer.
  try {
    std::vector<DomainRoomsRow> domains = domainRooms(m);
    std::string data = "<data domainCount=\"" + std::to_string(domains.size()) + "\">";
    for (const DomainRoomsRow& d : domains) {
      data += "<domain" + attribute("name", d.domain) + attribute("roomCount", std::to_string(d.rooms.size())) + ">";
      for (const RoomRow& r : d.rooms) {
        data += "<room";
        data += attribute("name", r.name);
        data += attribute("isPrivate", r.isPrivate ? "True" : "False");
        data += attribute("members", std::to_string(r.members));
        data += "/>";
      }
      data += "</domain>";
    }
    data += "</data>";
    answerXml(answer, resultsOk(sid, data));
  } catch (const std::exception& e) {
    m.log.logError(std::string("adminRoomList: ") + e.what());
  }
}

// The socket connections with the fields of the console's client list; on a
// node of a cluster, then the users logged in on the other nodes.
void clientList(socket::SocketParts& m, const std::string& sid, http::HttpAnswer& answer) {
  std::vector<SocketClientRow> rows = socketClientRows(m);
  // May block this request thread for some seconds while the shared store replies. The rows are
  // merged before the count is written, so clientCount matches the number of client elements.
  for (SocketClientRow& row : clientRowsElsewhere(m)) rows.push_back(std::move(row));
  std::string data = "<data clientCount=\"" + std::to_string(rows.size()) + "\">";
  for (auto& r : rows) {
    data += "<client";
    data += attribute("connectTime", formatTime(r.connectTime));
    data += attribute("host", r.peerIp);
    data += attribute("nickName", r.nickName);
    data += attribute("domain", r.domainName);
    data += attribute("room", r.room);
    data += attribute("isAdmin", r.isAdmin ? "True" : "False");
    data += "/>";
  }
  data += "</data>";
  answerXml(answer, resultsOk(sid, data));
}

}  // namespace

// The sid goes through attribute(), but data is inserted as it stands: callers must pass
// well-formed XML or an empty string.
std::string resultsOk(const std::string& sid, const std::string& data) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><results><status" +
         attribute("errorCode", http::wireText(http::StatusCode::Ok)) + attribute("sid", sid) + "/>" + data + "</results>";
}

// The order of the checks matters. The origin test precedes login and logout, which need no
// logged-in session, and each handler below the session checks may rely on the session existing.
void httpAdminServerCommandGet(socket::SocketParts& m, AdminSessions& sessions, const std::optional<AdminSessions::Session>& session,
                               const http::HttpRequest& request, http::HttpAnswer& answer) {
  std::string action = http::toLowerAscii(request.param("action"));
  std::string sid = request.param("sid");
  if (changesState(action)) {
    // The temporary pointer from file() lives until foreignSource returns, so the origins stay
    // valid during the call even if the configuration object is replaced meanwhile.
    if (std::optional<std::string> source = foreignSource(request, m.admin.file()->allowedOrigins)) {
      // The action needs no escaping here, as it has matched one of the fixed words in
      // changesState. The source comes from the request and does.
      m.log.logServer("Admin http cross-site refused: " + action + " [" + request.remoteIp + "] " +
                      log::escapeLogText(*source));
      return answerXml(answer, http::resultsStatus(http::StatusCode::AdminCrossSiteRefused));
    }
  }
  if (action == "login") return login(m, sessions, session, request, answer);
  if (action == "logout") return logout(sessions, session, sid, answer);
  if (!session) return answerXml(answer, http::resultsStatus(http::StatusCode::AdminNoSession));
  // With start position 0, rfind can match only at the beginning, so this is a prefix test: a text
  // that starts with the mark gives 0, any other gives npos.
  if (session->text.rfind(AdminSessions::kLoggedInMark, 0) != 0)
    return answerXml(answer, http::resultsStatus(http::StatusCode::AdminNotLoggedIn));
  if (action == "serverinfo") return serverInfo(m, sid, answer);
  if (action == "restartsocket") return restart(m, ServerCommand::RestartSocket, "adminRestartSocket: ", sid, answer);
  if (action == "restarthttp") return restart(m, ServerCommand::RestartHttp, "adminRestartHttp: ", sid, answer);
  if (action == "ban") return ban(m, *session, request, answer);
  if (action == "clientlist") return clientList(m, sid, answer);
  if (action == "roomlist") return roomList(m, sid, answer);
  if (action == "adminmsg") return adminMessage(m, *session, request, answer);
  answerXml(answer, http::resultsStatus(http::StatusCode::UnknownCommandOrFailure));
}

}  // namespace parlo::admin
