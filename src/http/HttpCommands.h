#pragma once
// The commands of the HTTP file server, one unit each group. Each returns
// true when it answered; false lets the request go on to the later steps
// (a failure inside a get or xtra command, after its error line).
#include "http/HttpExchange.h"

namespace parlo {
struct HttpSettings;
}

namespace parlo::socket {
struct SocketParts;
}

namespace parlo::http {

struct HttpParts;

// `settings`: the snapshot the request took at its start.

// The get commands ("getxml", "gethtm", ...): true when `action` is one.
bool isGetCommand(const std::string& action);
bool getFileCommand(HttpParts& m, const HttpSettings& settings, const std::string& action, const HttpRequest& request, HttpAnswer& answer);
bool xtraCommand(HttpParts& m, const HttpRequest& request, HttpAnswer& answer);
void runAppCommand(HttpParts& m, const HttpSettings& settings, const HttpRequest& request, HttpAnswer& answer);
// The companion programs started, for an administrator.
void appStartInfoCommand(HttpParts& m, const HttpRequest& request, HttpAnswer& answer);

// Socket-side commands: they walk the socket server's connections.
void pingWifiCommand(socket::SocketParts& m, const HttpRequest& request, HttpAnswer& answer);
void walkTestCommand(socket::SocketParts& m, HttpAnswer& answer);
void pingTestCommand(socket::SocketParts& m, HttpAnswer& answer);

// The bridge start on the document "/breeze/".
void bridgeStart(HttpParts& m, const HttpSettings& settings, const HttpRequest& request, HttpAnswer& answer);

}  // namespace parlo::http
