/*
 * Checks an administrator's message, then delivers it in one walk over the clients under the
 * contexts lock. The notice text is composed once and used both for this node's walk and for the
 * hand-over to the other nodes, so all receive the same words.
 */
#include "socket/AdminMessage.h"

#include "socket/Answer.h"
#include "socket/Clients.h"
#include "socket/ClusterDelivery.h"
#include "socket/Send.h"
#include "socket/SocketParts.h"

namespace parlo::socket {

ErrorCode adminMessageCode(const std::string& who, const std::string& sendTo, bool hasData) {
  // The order decides which code is reported: with everything missing it is AdminMsgNoAudience.
  // "all" passes with an empty sendTo.
  if (who.empty()) return ErrorCode::AdminMsgNoAudience;
  if (who != "all" && sendTo.empty()) return ErrorCode::AdminMsgNoRecipient;
  if (!hasData) return ErrorCode::AdminMsgNoData;
  return ErrorCode::Ok;
}

AdminMessageReach deliverAdminMessage(SocketParts& m, const std::string& who, const std::string& sendTo,
                                      const std::string& noticeText) {
  FrameFanout notice(m, makeFrame(noticeText));
  AdminMessageReach reach;
  ContextsLock lock(m);
  lock.forEach([&](TClient& c) REQUIRES(contextsLocked) {
    if (!c.isLoggedIn) return;
    // Counted before the address test: with 5 logged in and 2 of them in the room, the reach is 5
    // and 2.
    ++reach.loggedIn;
    bool addressed = who == "all" || (who == "domain" && c.domainName == sendTo) ||
                     (who == "room" && c.room == sendTo) || (who == "user" && c.nickName == sendTo);
    if (!addressed) return;
    notice.to(c);
    ++reach.addressed;
  });
  return reach;
}

AdminMessageReach sendAdminMessage(SocketParts& m, const std::string& who, const std::string& sendTo,
                                   const std::string& dataXml) {
  std::string text = Notice("adminMsg").sentFrom("admin").content(dataXml).text();
  AdminMessageReach reach = deliverAdminMessage(m, who, sendTo, text);
  tellAdminMessageElsewhere(m, who, sendTo, text);
  return reach;
}

}  // namespace parlo::socket
