#pragma once
// The notice that carries a client's data element on to others:
// <received action="{action}" sentFrom="{sentFrom}"{attributes}>{data}</received>,
// built once as a frame for all its recipients.
#include <pugixml.hpp>
#include <string>

#include "net/Connection.h"

namespace parlo::socket {

// `sentFrom` is escaped here; `attributes` (e.g. ` type="chat"`) must already
// be escaped; the data element is re-serialised as received.
net::Frame makeDataNotice(const char* action, const std::string& sentFrom, pugi::xml_node data,
                          const std::string& attributes = "");

}  // namespace parlo::socket
