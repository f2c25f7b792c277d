#pragma once
// The protocol's actions: what a handler receives, and the table that routes
// an action name to its handler.
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "core/Client.h"

namespace parlo {
class ServerContext;
}

namespace parlo::socket {

struct ActionRequest {
  ServerContext& m;
  TClient& client;
  const ClientView& sender;  // the sender as it was when the message arrived
  pugi::xml_document& doc;
  const std::string& sid;
  // The first child element of the root with this action's name, or empty.
  pugi::xml_node element(const char* name) const { return doc.document_element().child(name); }
};

// Handles one request and sends its own answers; true when handled.
using ActionHandler = bool (*)(ActionRequest&);

struct ActionRoute {
  std::string_view name;
  bool loginNeeded;
  ActionHandler handler;  // none: not available in this build (answered as unknown)
};

// The route for an action name (exact, case-sensitive), or nullptr.
const ActionRoute* findAction(std::string_view name);

}  // namespace parlo::socket
