#pragma once
// The notices of a change of the rooms and variables to this node's
// clients: sent by the actions themselves on a server alone, and by the
// application of the store's changes on a node of a cluster
// (RegistrySync.h), which gives every member the notices one server would.
//
// Threads: any; each takes the contexts lock, so the caller holds neither
// it nor the registry lock.
#include <string>

namespace parlo::socket {

struct SocketParts;

// addRoom: to the domain's logged-in clients but `author` (a public room).
void tellRoomAdded(SocketParts& m, const std::string& domain, const std::string& author, const std::string& room);
// delRoom: the room's members leave it and are told; with a public room, so
// is every other logged-in client of the domain.
void tellRoomDeleted(SocketParts& m, const std::string& domain, const std::string& room, bool wasPrivate);
// The clean-up after `leaver`: the members (but `leaver`) of the rooms of
// the framed list `removed` ("#a#b#") leave them and are told.
void tellRoomsCleanedUp(SocketParts& m, const std::string& domain, const std::string& leaver,
                        const std::string& removed);
// addVariable, setVariable (`action`): to the room's members but `author`.
void tellVariablePut(SocketParts& m, const std::string& domain, const std::string& room, const std::string& author,
                     const char* action, const std::string& name, const std::string& value);
// delVariable: to every member of the room.
void tellVariableDeleted(SocketParts& m, const std::string& domain, const std::string& room, const std::string& name);

// "<name>value</name>": the name written as the element name (names made
// by clients are checked to be element names), the value escaped.
void appendVariableEntry(std::string& out, const std::string& name, const std::string& value);

}  // namespace parlo::socket
