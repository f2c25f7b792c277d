#pragma once
// handleHttpRequest: what the HTTP file server does with one request. Runs
// on the request's own thread, many at once; never throws.
#include "http/HttpExchange.h"

namespace parlo {
class ServerContext;
}

namespace parlo::http {

void handleHttpRequest(ServerContext& m, const HttpRequest& request, HttpAnswer& answer);

}  // namespace parlo::http
