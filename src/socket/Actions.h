/*
 * Declares the handlers as free functions with one shared signature, so that they keep no state in
 * an object: what a handler works on reaches it through the ActionRequest, which carries the
 * server's parts, the sending client, the parsed document and the sid. The request holds
 * references and a view, not copies, so anything a handler keeps beyond those objects' lifetime
 * has to be copied out.
 */
#pragma once
// Every action handler of the socket protocol.
#include "socket/ActionTable.h"

namespace parlo::socket {

bool actionLogin(ActionRequest& r);
bool actionRoomLogin(ActionRequest& r);

bool actionUserMsg(ActionRequest& r);
bool actionRoomMsg(ActionRequest& r);
bool actionEcho(ActionRequest& r);

bool actionUserList(ActionRequest& r);
bool actionRoomList(ActionRequest& r);
bool actionMyRoom(ActionRequest& r);
bool actionServerInfo(ActionRequest& r);

bool actionVariableList(ActionRequest& r);
bool actionVariableGet(ActionRequest& r);
bool actionVariableSet(ActionRequest& r);
bool actionVariableAdd(ActionRequest& r);
bool actionVariableDel(ActionRequest& r);

bool actionRoomAdd(ActionRequest& r);
bool actionRoomGameAdd(ActionRequest& r);
bool actionRoomDel(ActionRequest& r);

bool actionXtra(ActionRequest& r);

bool actionAdminLogin(ActionRequest& r);
bool actionAdminMsg(ActionRequest& r);
bool actionAdminInfo(ActionRequest& r);
bool actionAdminBan(ActionRequest& r);
bool actionAdminRestart(ActionRequest& r);
bool actionAdminDomainList(ActionRequest& r);
bool actionAdminRoomList(ActionRequest& r);
bool actionAdminVariableList(ActionRequest& r);
bool actionAdminUserList(ActionRequest& r);

}  // namespace parlo::socket
