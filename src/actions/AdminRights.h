#pragma once
// What the administrator actions share: the rights check and the plain answer.
#include <string>

#include "core/ServerContext.h"
#include "socket/ActionTable.h"
#include "socket/Send.h"
#include "xml/XmlEscape.h"

namespace parlo::socket {

// "0" for an administrator, "-1000" for anybody else.
inline std::string adminRightsCode(const ActionRequest& r) { return r.sender.isAdmin ? "0" : "-1000"; }

// <response action="{action}" errorCode="{code}" sid="{sid}"/>
inline void answerAdmin(ActionRequest& r, const char* action, const std::string& code) {
  sendMsg(r.m, r.client,
          std::string("<response action=\"") + action + "\" errorCode=\"" + code + "\" sid=\"" + xml::escape(r.sid) +
              "\"/>");
}

}  // namespace parlo::socket
