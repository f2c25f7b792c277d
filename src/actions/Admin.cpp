// Administration over the socket.
#include "socket/Actions.h"

namespace parlo::socket {

// Not available yet: answered as an unknown action.
bool actionAdminLogin(ActionRequest&) { return false; }
bool actionAdminMsg(ActionRequest&) { return false; }
bool actionAdminInfo(ActionRequest&) { return false; }
bool actionAdminBan(ActionRequest&) { return false; }
bool actionAdminRestart(ActionRequest&) { return false; }
bool actionAdminDomainList(ActionRequest&) { return false; }
bool actionAdminRoomList(ActionRequest&) { return false; }
bool actionAdminVariableList(ActionRequest&) { return false; }
bool actionAdminUserList(ActionRequest&) { return false; }

}  // namespace parlo::socket
