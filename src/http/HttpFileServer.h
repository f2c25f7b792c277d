#pragma once
// The HTTP file server (`httpServer`): the listener named "Web Parlo" whose
// requests go to handleHttpRequest (on the I/O thread unless
// httpRequestMayBlock), with the connection log lines.
#include <memory>

#include "http/HttpListener.h"

namespace parlo::http {

struct HttpParts;

std::unique_ptr<HttpListener> makeHttpFileServer(HttpParts& m);

}  // namespace parlo::http
