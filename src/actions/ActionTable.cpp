/*
 * Maps the action names of the socket protocol to their handlers. The table is a compile-time
 * constant that no code changes, so lookups from several threads need no lock. A new action needs
 * its handler declared in Actions.h and a row here.
 */
#include "socket/ActionTable.h"

#include <array>

#include "actions/Actions.h"

namespace parlo::socket {

namespace {
// The table does not say which actions need administrator rights; handlers such as actionAdminBan
// ask adminRightsCode themselves.
constexpr std::array kRoutes = {
    ActionRoute{"login", false, &actionLogin},
    ActionRoute{"adminLogin", false, &actionAdminLogin},
    ActionRoute{"disconnect", false, nullptr},  // handled by the dispatcher itself
    ActionRoute{"roomLogin", true, &actionRoomLogin},
    ActionRoute{"userMsg", true, &actionUserMsg},
    ActionRoute{"roomMsg", true, &actionRoomMsg},
    ActionRoute{"userList", true, &actionUserList},
    ActionRoute{"roomList", true, &actionRoomList},
    ActionRoute{"myRoom", true, &actionMyRoom},
    ActionRoute{"echo", true, &actionEcho},
    ActionRoute{"serverInfo", true, &actionServerInfo},
    ActionRoute{"variableList", true, &actionVariableList},
    ActionRoute{"getVariable", true, &actionVariableGet},
    ActionRoute{"setVariable", true, &actionVariableSet},
    ActionRoute{"addVariable", true, &actionVariableAdd},
    ActionRoute{"delVariable", true, &actionVariableDel},
    ActionRoute{"addRoom", true, &actionRoomAdd},
    ActionRoute{"addRoomGame", true, &actionRoomGameAdd},
    ActionRoute{"delRoom", true, &actionRoomDel},
    ActionRoute{"xtra", true, &actionXtra},
    ActionRoute{"adminMsg", true, &actionAdminMsg},
    ActionRoute{"adminInfo", true, &actionAdminInfo},
    ActionRoute{"adminBan", true, &actionAdminBan},
    ActionRoute{"adminRestart", true, &actionAdminRestart},
    ActionRoute{"adminDomainList", true, &actionAdminDomainList},
    ActionRoute{"adminRoomList", true, &actionAdminRoomList},
    ActionRoute{"adminVariableList", true, &actionAdminVariableList},
    ActionRoute{"adminUserList", true, &actionAdminUserList},
};
}  // namespace

// Searches from the top, so the first of two equal names would win. The pointer refers to the
// static table and stays valid for the whole run.
const ActionRoute* findAction(std::string_view name) {
  for (auto& r : kRoutes)
    if (r.name == name) return &r;
  // An unknown name gives a null route, whereas "disconnect" gives a route whose handler is null:
  // a caller has to tell the two apart before calling.
  return nullptr;
}

}  // namespace parlo::socket
