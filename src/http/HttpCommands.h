#pragma once
// The commands of the HTTP file server, one unit each group. Each returns
// true when it answered; false lets the request go on to the later steps
// (a failure inside a get or xtra command, after its error line).
#include "http/HttpExchange.h"

namespace parlo {
class ServerContext;
}

namespace parlo::http {

// The get commands ("getxml", "gethtm", ...): true when `action` is one.
bool isGetCommand(const std::string& action);
bool getFileCommand(ServerContext& m, const std::string& action, const HttpRequest& request, HttpAnswer& answer);
bool xtraCommand(ServerContext& m, const HttpRequest& request, HttpAnswer& answer);
void runAppCommand(ServerContext& m, const HttpRequest& request, HttpAnswer& answer);

// Socket-side commands: they walk the socket server's connections.
void pingWifiCommand(ServerContext& m, const HttpRequest& request, HttpAnswer& answer);
void walkTestCommand(ServerContext& m, HttpAnswer& answer);
void pingTestCommand(ServerContext& m, HttpAnswer& answer);

// The bridge start on the document "/breeze/".
void bridgeStart(ServerContext& m, const HttpRequest& request, HttpAnswer& answer);

}  // namespace parlo::http
