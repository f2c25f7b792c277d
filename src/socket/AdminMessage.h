#pragma once
// An administrator's message to socket clients (adminMsg), shared by the
// socket action and the administration server: the check of its fields and
// the walk that delivers it.
#include <string>

#include "core/ErrorCodes.h"

namespace parlo::socket {

struct SocketParts;

// AdminMsgNoAudience when `who` is empty, AdminMsgNoRecipient when it is not
// "all" and `sendTo` is empty, AdminMsgNoData without data, else Ok.
ErrorCode adminMessageCode(const std::string& who, const std::string& sendTo, bool hasData);

struct AdminMessageReach {
  int loggedIn = 0;   // logged-in clients walked past (the sender too, when it is one)
  int addressed = 0;  // those of them the message was sent to
};

// Sends <received action="adminMsg" sentFrom="admin">{dataXml}</received> to
// every logged-in client that `who` ("all", "domain", "room", "user") and
// `sendTo` (the name of that domain, room or user) address; in a cluster,
// to those on the other nodes too (the reach counts this node's). Holds the
// contexts lock for the walk. Any thread.
AdminMessageReach sendAdminMessage(SocketParts& m, const std::string& who, const std::string& sendTo,
                                   const std::string& dataXml);

// The same walk for a message as written (the notice's text), on this node only.
AdminMessageReach deliverAdminMessage(SocketParts& m, const std::string& who, const std::string& sendTo,
                                      const std::string& noticeText);

}  // namespace parlo::socket
