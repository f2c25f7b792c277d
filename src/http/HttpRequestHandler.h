#pragma once
// handleHttpRequest: what the HTTP file server does with one request. Runs
// on the listener's I/O thread or on a handler thread, as
// httpRequestMayBlock decides, many at once; never throws.
#include "http/HttpExchange.h"

namespace parlo {
struct HttpSettings;
}

namespace parlo::http {

struct HttpParts;

void handleHttpRequest(HttpParts& m, const HttpRequest& request, HttpAnswer& answer);
// The listener's blocking test: true for the commands that call a plug-in
// (xtra), start a program (runapp, the bridge start) or walk the socket
// server's connections or close the log files (pingwifi, the maintenance
// commands), and for a get command whose failure would go on to one of
// them. The others (the get commands, echo1/echo2, the policy, appstartinfo,
// unknown actions) are answered on the I/O thread.
bool httpRequestMayBlock(const HttpSettings& settings, const HttpRequest& request);

}  // namespace parlo::http
