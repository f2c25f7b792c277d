#pragma once
// The metrics page of the administration server ("/metrics"), in the
// Prometheus text format. Off unless admin.config sets a bearer token.
#include "http/HttpExchange.h"

namespace parlo::socket {
struct SocketParts;
}

namespace parlo::admin {

// The page's text: connections, logged-in users, traffic totals, rooms and
// variables, log lines queued, and each server's state. Any thread.
std::string metricsText(socket::SocketParts& m);

// Answers a request for the page: 404 while the page is off, 401 without
// the right "Authorization: Bearer {token}", else the text.
void metricsRequest(socket::SocketParts& m, const http::HttpRequest& request, http::HttpAnswer& answer);

}  // namespace parlo::admin
