#pragma once
// handleHttpRequest: what the HTTP file server does with one request. Runs
// on the request's own thread, many at once; never throws.
#include "http/HttpExchange.h"

namespace parlo::http {

struct HttpParts;

void handleHttpRequest(HttpParts& m, const HttpRequest& request, HttpAnswer& answer);

}  // namespace parlo::http
