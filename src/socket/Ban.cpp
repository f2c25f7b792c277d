/*
 * Bans a nickname on this node in two walks over the clients, each under its own hold of the
 * contexts lock. The first notifies, black-lists, cleans up and closes every match; the second
 * tells the room they left. The addresses go into the shared black-list text that admission
 * searches for each new connection.
 */
#include "socket/Ban.h"

#include "log/LogEscape.h"
#include "socket/Answer.h"
#include "socket/Clients.h"
#include "socket/Leave.h"
#include "socket/Send.h"
#include "socket/SocketParts.h"

namespace parlo::socket {

std::string adminBanNotice(const std::string& reason) {
  return Notice("adminBan").sentFrom("admin").textContent(reason).text();
}

void blackListAddress(SocketParts& m, const std::string& address) {
  if (!m.texts.contains(&SharedTexts::blackList, "#" + address + "#")) m.texts.append(&SharedTexts::blackList, address + "#");
}

BanOutcome banHere(SocketParts& m, const std::string& nickName, const std::string& noticeText,
                   const std::string& byNick) {
  FrameFanout banNotice(m, makeFrame(noticeText));
  BanOutcome outcome;
  std::string room, domainName;  // of the last client banned
  {
    ContextsLock lock(m);
    lock.forEach([&](TClient& c) REQUIRES(contextsLocked) {
      if (!c.isLoggedIn || c.nickName != nickName) return;
      outcome.banned = true;
      try {
        m.log.logServer("Ban: " + log::escapeLogText(c.nickName) + " [" + c.peerIp + "] by " +
                        log::escapeLogText(byNick));
        // Copied before the clean-up of the client's rooms, because the second walk needs them.
        room = c.room;
        domainName = c.domainName;
        banNotice.to(c);
        m.texts.append(&SharedTexts::blackList, c.peerIp + "#");
        outcome.addresses.push_back(c.peerIp);
        cleanUpClient(m, c);
        c.connection.closeAfterFlush();
      } catch (const std::exception&) {
        // The walk goes on to other clients of that nickname; the caller learns of the failure
        // from the outcome.
        outcome.failed = true;
      }
    });
  }
  if (!outcome.banned) return outcome;
  FrameFanout notice(m, makeFrame(Notice("disconnect").sentFrom(nickName).text()));
  ContextsLock lock(m);
  lock.forEach([&](TClient& c) REQUIRES(contextsLocked) {
    if (c.isLoggedIn && c.room == room && c.domainName == domainName && c.nickName != nickName) notice.to(c);
  });
  return outcome;
}

}  // namespace parlo::socket
