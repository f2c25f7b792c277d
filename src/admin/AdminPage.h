#pragma once
// The web administration page ("/ui/"): one self-contained HTML page (its
// style and script inline, nothing fetched from elsewhere) that logs in and
// then uses the server's commands through the session cookie.
#include "http/HttpExchange.h"

namespace parlo::admin {

void adminPage(http::HttpAnswer& answer);

}  // namespace parlo::admin
