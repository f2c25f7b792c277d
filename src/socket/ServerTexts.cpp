/*
 * Turns live connections and registry contents into plain text, and splits such text into rows.
 * Each view is built under one hold of its lock, so it shows a single state of the lists.
 */
#include "socket/ServerTexts.h"

#include "registry/RegistryLocks.h"
#include "socket/Clients.h"
#include "socket/SocketParts.h"

namespace parlo::socket {

std::string clientListText(SocketParts& m) {
  std::string text;
  try {
    socket::ContextsLock lock(m);
    lock.forEach([&](TClient& c) REQUIRES(contextsLocked) {
      text += formatTime(c.connectTime) + "\tHost: " + c.peerIp + "\tNickName: " + c.nickName +
              "\tDomain: " + c.domainName + "\tRoom: " + c.room + "\r\n";
    });
  } catch (...) {
    // Text gathered before the failure is discarded.
    return "error";
  }
  return text;
}

std::vector<std::string> serverInfoLines(SocketParts& m) {
  std::vector<std::string> lines;
  const Registries& r = m.registries;
  RegistryReadLock lock(r);
  for (const TDomain& d : r.domains) {
    lines.push_back("domain: " + d.name);
    for (const TRoom& room : r.rooms) {
      // Rooms and variables are tied to their domain by name, so each level filters the whole
      // list.
      if (room.domainName != d.name) continue;
      lines.push_back("                room: " + room.name);
      for (const TVariable& v : r.variables)
        if (v.domainName == d.name && v.roomName == room.name)
          lines.push_back("                            variable: " + v.name + "=" + v.value);
    }
  }
  return lines;
}

std::vector<std::string> textRows(const std::string& text) {
  std::vector<std::string> rows;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Leaves out a CR directly before the LF: "a\r\n\r\nb" gives "a", an empty row and "b". Empty
    // text gives no rows.
    size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
    rows.push_back(text.substr(start, stop - start));
    start = end + 1;
  }
  return rows;
}

}  // namespace parlo::socket
