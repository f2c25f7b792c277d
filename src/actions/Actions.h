/*
 * Declares the lookup and the handlers it leads to, which share one signature so that the route
 * table can hold them all. A handler returns its answer, or an empty optional when there is none
 * to send at once.
 */
#pragma once
// Every action handler of the socket protocol.
#include "socket/ActionTable.h"

namespace parlo::socket {

// The route for an action name (exact, case-sensitive), or nullptr.
const ActionRoute* findAction(std::string_view name);

std::optional<Answer> actionLogin(ActionRequest& r);
std::optional<Answer> actionRoomLogin(ActionRequest& r);

std::optional<Answer> actionUserMsg(ActionRequest& r);
std::optional<Answer> actionRoomMsg(ActionRequest& r);
std::optional<Answer> actionEcho(ActionRequest& r);

std::optional<Answer> actionUserList(ActionRequest& r);
std::optional<Answer> actionRoomList(ActionRequest& r);
std::optional<Answer> actionMyRoom(ActionRequest& r);
std::optional<Answer> actionServerInfo(ActionRequest& r);

std::optional<Answer> actionVariableList(ActionRequest& r);
std::optional<Answer> actionVariableGet(ActionRequest& r);
std::optional<Answer> actionVariableSet(ActionRequest& r);
std::optional<Answer> actionVariableAdd(ActionRequest& r);
std::optional<Answer> actionVariableDel(ActionRequest& r);

std::optional<Answer> actionRoomAdd(ActionRequest& r);
std::optional<Answer> actionRoomGameAdd(ActionRequest& r);
std::optional<Answer> actionRoomDel(ActionRequest& r);

std::optional<Answer> actionXtra(ActionRequest& r);

// Marks the client as logged in and as administrator on success. An exception is logged and leaves
// the request without an answer.
std::optional<Answer> actionAdminLogin(ActionRequest& r);
// On a cluster node this may return empty and answer later, once the store has counted the users;
// actionAdminBan does likewise for a nickname not found here.
std::optional<Answer> actionAdminMsg(ActionRequest& r);
std::optional<Answer> actionAdminInfo(ActionRequest& r);
std::optional<Answer> actionAdminBan(ActionRequest& r);
// A time that is not an integer does not refuse the request: the restart is still asked for, with
// a delay of 10.
std::optional<Answer> actionAdminRestart(ActionRequest& r);
std::optional<Answer> actionAdminDomainList(ActionRequest& r);
std::optional<Answer> actionAdminRoomList(ActionRequest& r);
std::optional<Answer> actionAdminVariableList(ActionRequest& r);
std::optional<Answer> actionAdminUserList(ActionRequest& r);

}  // namespace parlo::socket
