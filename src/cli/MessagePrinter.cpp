/*
 * Turns one frame from the server into printable text. MessagePrinter::print picks rawFrame or
 * describeFrame; the latter parses the XML and hands its one message to describeResponse or
 * describeNotice, which choose the wording by the action attribute. Both return an empty string
 * for what they have no words for, and describeFrame then falls back to rawFrame, so such a frame
 * is still shown. attr and contentText return text that is already escaped, so lines are built
 * from it by plain concatenation.
 */
#include "cli/MessagePrinter.h"

#include <pugixml.hpp>

#include <sstream>
#include <vector>

#include "cli/ErrorMeanings.h"
#include "log/LogEscape.h"

namespace parlo::cli {
namespace {

// Every text that came from the server goes through shown(): control
// characters become visible escapes, so nothing another user sent can start a
// line of its own or drive the terminal.
std::string shown(std::string_view text) { return log::escapeLogText(text); }

// pugixml gives an empty value for a missing attribute, also on a null node, so callers can't tell
// absent from empty and test only for empty().
std::string attr(const pugi::xml_node& node, const char* name) { return shown(node.attribute(name).value()); }

// An element in compact XML, without the line breaks and indentation that
// pugixml adds by default.
std::string compactXml(const pugi::xml_node& node) {
  std::ostringstream out;
  node.print(out, "", pugi::format_raw);
  return out.str();
}

// The content of an element as a person reads it: text unescaped, child
// elements as XML.
std::string contentText(const pugi::xml_node& node) {
  // Pieces are gathered unescaped and shown() runs once over the whole, which also covers the XML
  // of child elements and escapes nothing twice. A null node has no children and gives an empty
  // string.
  std::string text;
  for (const auto& child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
      text += child.value();
    else if (child.type() == pugi::node_element)
      text += compactXml(child);
  }
  return shown(text);
}

// action and code come in already escaped. Without an action the line is just "<< error CODE";
// with login it starts "<< login failed: error CODE", and the meaning follows in brackets only for
// a code errorMeaning knows.
std::string failure(const std::string& action, const std::string& code) {
  std::string line = "<< " + (action.empty() ? std::string() : action + " failed: ") + "error " + code;
  std::string_view meaning = errorMeaning(code);
  if (!meaning.empty()) line += " (" + std::string(meaning) + ")";
  return line;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

std::string userList(const pugi::xml_node& data) {
  std::vector<std::string> names;
  // Nicknames are element text, not attributes, so they bypass attr() and need shown() here. The
  // count in the line is the server's own figure, not the number of names found.
  for (const auto& nick : data.children("nickName")) names.push_back(shown(nick.text().get()));
  return "<< users (" + attr(data, "userCount") + "): " + joined(names, ", ");
}

std::string roomList(const pugi::xml_node& data) {
  std::string out = "<< rooms (" + attr(data, "roomCount") + "):";
  for (const auto& room : data.children("room")) {
    out += "\n     " + attr(room, "name");
    if (!attr(room, "category").empty()) out += " [" + attr(room, "category") + "]";
    if (!attr(room, "content").empty()) out += " " + attr(room, "content");
    if (!attr(room, "language").empty()) out += " (" + attr(room, "language") + ")";
  }
  return out;
}

std::string serverInfo(const pugi::xml_node& data) {
  return "<< server: " + attr(data, "productName") + " " + attr(data, "fileVersion") + ", protocol " +
         attr(data, "protocolVersion") + ", time " + attr(data, "serverDate") + " " + attr(data, "serverTime") +
         ", running since " + attr(data, "startServerDate") + " " + attr(data, "startServerTime") +
         ", maxMsgLength " + attr(data, "maxMsgLength");
}

// The entries of an administrator's list, each in words, after "<< {title} (count):".
template <class Describe>
std::string adminList(const pugi::xml_node& data, const char* title, const char* countName, const char* entry,
                      Describe describe) {
  std::vector<std::string> items;
  for (const auto& e : data.children(entry)) items.push_back(describe(e));
  return "<< " + std::string(title) + " (" + attr(data, countName) + "): " + joined(items, ", ");
}

std::string describeAdminData(const std::string& action, const pugi::xml_node& data) {
  if (action == "adminInfo")
    return "<< server: " + attr(data, "thread") + " connection threads, " + attr(data, "memory") + " KiB in memory";
  if (action == "adminDomainList")
    return adminList(data, "domains", "domainCount", "domain", [](auto& d) { return attr(d, "name"); });
  if (action == "adminRoomList")
    return adminList(data, "rooms", "roomCount", "room", [](auto& r) { return attr(r, "name"); });
  if (action == "adminVariableList")
    return adminList(data, "variables", "variableCount", "variable", [](auto& v) {
      std::string text = attr(v, "name");
      if (attr(v, "isPrivate") == "True") text += " [private]";
      if (!attr(v, "parentNickName").empty()) text += " (by " + attr(v, "parentNickName") + ")";
      return text;
    });
  if (action == "adminUserList")
    return adminList(data, "users", "userCount", "user", [](auto& u) {
      std::string nick = attr(u, "nickName").empty() ? "(not logged in)" : attr(u, "nickName");
      return attr(u, "room").empty() ? nick : nick + " in " + attr(u, "room");
    });
  // An empty result sends describeResponse on to its later cases; as data is present there, the
  // plain "ok" line is ruled out and the frame ends up raw.
  return {};
}

// An answer to one of our requests; "" when this client has no words for it.
std::string describeResponse(const pugi::xml_node& response) {
  const std::string action = attr(response, "action");
  const pugi::xml_node data = response.child("data");
  // Comes before the errorCode test, so this answer is put in words even when it carries no
  // errorCode.
  if (action == "disconnect" && attr(response, "sentFrom") == "server") return "<< the server closes the connection";
  if (!response.attribute("errorCode")) return {};
  const std::string code = attr(response, "errorCode");
  // Failures leave here, so the cases below can take the request as granted and read its data.
  if (code != wireText(ErrorCode::Ok)) return failure(action, code);
  if (action == "login" || action == "adminLogin")
    return "<< " + action + " ok (clientId " + attr(response, "clientId") + ")";
  if (data && action.starts_with("admin")) {
    if (std::string words = describeAdminData(action, data); !words.empty()) return words;
  }
  if (action == "userList" && data) return userList(data);
  if (action == "roomList" && data) return roomList(data);
  if (action == "myRoom" && data) return "<< your room: " + attr(data, "roomName");
  if (action == "serverInfo" && data) return serverInfo(data);
  if (action == "echo") return "<< echo: " + contentText(data);
  if (action == "xtra" && data)
    return "<< xtra " + attr(data, "name") + "." + attr(data, "function") + ": " + contentText(data);
  // Only an answer without child nodes is reduced to "ok"; one with content not handled above is
  // shown raw, so that nothing in it is lost.
  if (!action.empty() && !response.first_child()) return "<< " + action + " ok";
  return {};
}

// A notice about somebody else; "" when this client has no words for it.
std::string describeNotice(const pugi::xml_node& notice) {
  const std::string action = attr(notice, "action");
  const std::string from = attr(notice, "sentFrom");
  const pugi::xml_node data = notice.child("data");
  if (action == "disconnect") {
    // The same action has two meanings: from another sender it tells that they left, from the
    // server it ends this client's own connection.
    if (from != "server") return "<< " + from + " left";
    std::string code = attr(notice, "code");
    std::string_view reason = disconnectReason(code);
    return "<< the server disconnects you: " + (reason.empty() ? std::string("code ") + code
                                                               : std::string(reason) + " (code " + code + ")");
  }
  if (action == "roomLogin" && data) return "<< " + from + " entered " + attr(data, "room");
  if (action == "userMsg" && data) return "<< userMsg from " + from + " [" + attr(notice, "type") + "]: " + contentText(data);
  if ((action == "roomMsg" || action == "adminMsg") && data) return "<< " + action + " from " + from + ": " + contentText(data);
  // The text sits directly in the notice here, not in a data element.
  if (action == "adminBan") return "<< banned by " + from + ": " + contentText(notice);
  if (action == "addRoom") return "<< " + from + " created room " + attr(notice, "name");
  if (action == "delRoom") {
    // Several names can come in one attribute, parted by '#': a#b is shown as "a b".
    std::string names = attr(notice, "name");
    for (char& c : names)
      if (c == '#') c = ' ';
    return "<< room removed: " + names;
  }
  // The variable's name is the element's own name and its value the content, hence the demand for
  // an element: a text node has no name to show.
  if ((action == "setVariable" || action == "addVariable") && data && data.first_child().type() == pugi::node_element) {
    const pugi::xml_node variable = data.first_child();
    return "<< " + from + (action == "setVariable" ? " set " : " added ") + "variable " + shown(variable.name()) + " = " +
           contentText(variable);
  }
  if (action == "delVariable") return "<< variable " + attr(notice, "name") + " removed";
  return {};
}

}  // namespace

std::string rawFrame(std::string_view frame) {
  std::string out = "<< ";
  // The frame's CR LF line breaks become '\n'; any other control character
  // is shown escaped.
  size_t start = 0;
  // The bound keeps frame[i + 1] in range and skips the loop for an empty or one-byte frame;
  // written as size() - 1 it would wrap around at zero.
  for (size_t i = 0; i + 1 < frame.size(); ++i) {
    if (frame[i] != '\r' || frame[i + 1] != '\n') continue;
    log::appendLogEscaped(out, frame.substr(start, i - start));
    out += '\n';
    // Steps over the CR LF: in ab CR LF cd the break is found at i = 2, i moves to 3 and start to
    // 4, where cd begins.
    start = ++i + 1;
  }
  if (start < frame.size()) log::appendLogEscaped(out, frame.substr(start));
  while (out.size() > 3 && out.back() == '\n') out.pop_back();
  return out;
}

std::string describeFrame(std::string_view frame) {
  pugi::xml_document doc;
  // The encoding is fixed, so pugixml doesn't guess it from the bytes.
  if (!doc.load_buffer(frame.data(), frame.size(), pugi::parse_default, pugi::encoding_utf8)) return rawFrame(frame);
  const pugi::xml_node root = doc.document_element();
  if (std::string_view(root.name()) != "protocol") return rawFrame(frame);
  const pugi::xml_node message = root.first_child();
  // Exactly one message is expected; with two, wording the first alone would hide the second.
  if (!message || message.next_sibling()) return rawFrame(frame);
  std::string line;
  if (std::string_view(message.name()) == "response")
    line = describeResponse(message);
  else if (std::string_view(message.name()) == "received")
    line = describeNotice(message);
  return line.empty() ? rawFrame(frame) : line;
}

void MessagePrinter::print(std::string_view frame) {
  if (frame.empty()) return;
  out_ << (raw_ ? rawFrame(frame) : describeFrame(frame)) << '\n' << std::flush;
}

}  // namespace parlo::cli
