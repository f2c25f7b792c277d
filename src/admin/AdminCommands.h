#pragma once
// The commands of the administration HTTP server: login, logout, serverinfo,
// restartsocket, restarthttp, ban, clientlist, roomlist and adminmsg, each
// answered with an XML status document; the commands that change something
// are refused when a browser says another origin sent them. Runs on the
// request's thread.
#include <optional>
#include <string>

#include "admin/AdminSessions.h"
#include "http/HttpExchange.h"

namespace parlo::socket {
struct SocketParts;
}

namespace parlo::admin {

// "<?xml ...?><results><status errorCode="0" sid="{sid}"/>{data}</results>"
std::string resultsOk(const std::string& sid, const std::string& data);

// Handles one command request. The white list has been checked already;
// `session` is the request's session (none when it could not be started).
void httpAdminServerCommandGet(socket::SocketParts& m, AdminSessions& sessions, const std::optional<AdminSessions::Session>& session,
                               const http::HttpRequest& request, http::HttpAnswer& answer);

}  // namespace parlo::admin
