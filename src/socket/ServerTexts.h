#pragma once
// The operator console's views of the server: the live connections as text
// and a dump of the hosted domains, rooms and variables. No window code here;
// any front end can show them.
#include <string>
#include <vector>

namespace parlo::socket {

struct SocketParts;

// One line per live connection, in list order, each ended by CR LF:
// "hh:mm:ss<TAB>Host: ip<TAB>NickName: nick<TAB>Domain: domain<TAB>Room: room".
// Connections that have not logged in show empty fields. Waits 100 ms first
// (serving the main loop when called on it), then walks the connections under
// their lock. The whole text is "error" when the walk fails.
std::string clientListText(SocketParts& m);

// "domain: NAME" for each domain in registry order; under it
// "                room: NAME" for each of its rooms, and under each room
// "                            variable: NAME=VALUE" for each of that room's
// variables. Variables of a domain that belong to no room are not listed.
// Walks the registries holding the registry lock for reading.
std::vector<std::string> serverInfoLines(SocketParts& m);

// The rows of a text of lines (CR LF or LF ended); no row for the ending.
std::vector<std::string> textRows(const std::string& text);

}  // namespace parlo::socket
