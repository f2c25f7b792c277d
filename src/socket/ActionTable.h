#pragma once
// The protocol's actions: what a handler receives, and the table that routes
// an action name to its handler.
#include <pugixml.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/Client.h"
#include "socket/Answer.h"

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
  std::string_view action;  // the request's action name, which its answer repeats
  // The first child element of the root with this action's name, or empty.
  pugi::xml_node element(const char* name) const { return doc.document_element().child(name); }
  // <response action="{action}" errorCode="{code}" sid="{sid}"/>, to extend or return.
  Answer answer(ErrorCode code) const { return Answer(action, code, sid); }
};

// Handles one request: does its work, sends the notices to others it causes,
// and returns the answer to the sender, which the dispatcher sends after
// them (none: the request is not answered).
using ActionHandler = std::optional<Answer> (*)(ActionRequest&);

struct ActionRoute {
  std::string_view name;
  bool loginNeeded;
  ActionHandler handler;  // none: not available in this build (answered as unknown)
};

// The route for an action name (exact, case-sensitive), or nullptr.
const ActionRoute* findAction(std::string_view name);

}  // namespace parlo::socket
