#pragma once
// The protocol's actions: what a handler receives, and the table that routes
// an action name to its handler.
#include <pugixml.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "socket/Answer.h"
#include "socket/Client.h"

namespace parlo::socket {

struct SocketParts;

struct ActionRequest {
  SocketParts& m;
  TClient& client;
  const ClientView& sender;  // the sender as it was when the message arrived
  // The action element: the root's first child, whose name chose the handler
  // (never empty; its document outlives the handler's call).
  pugi::xml_node element;
  std::string_view sid;  // the request's, in its document
  std::string_view action;  // the request's action name, which its answer repeats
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

// Finds the route for an action name (exact, case-sensitive), or nullptr.
// The table is the actions library's (actions/Actions.h); the module that
// creates the servers hands it to the socket server in SocketParts.
using ActionLookup = const ActionRoute* (*)(std::string_view name);

}  // namespace parlo::socket
