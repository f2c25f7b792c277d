#pragma once
// What the nodes of a cluster tell each other over the store's
// publish/subscribe: one channel per domain, parlo:{domain}:bus, for what the
// users of that domain on other nodes must receive (a message to one user,
// a notice to a room's members), and parlo:admin-bus for the administrators'
// copies and the administrators' messages.
// Every node subscribes to the channels of all its configured domains (the
// same on every node) before it listens, and delivers each message to its
// own clients through its usual send path.
//
// A message is published once, whatever the number of its recipients; the
// store delivers each node a channel's messages in the order they were
// published, and a node publishes in the order its link sends. Messages a
// node queues for one channel one after another leave as one batch
// (StoreLink::publish), read back in their order.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace parlo::cluster {

struct BusMessage {
  enum class Kind : char {
    User = 'u',    // to the logged-in user `target` (nickname, exact) of `domain`
    Room = 'r',    // to the logged-in members of room `target` of `domain`, but `skip`
    // The user `skip` left room `target` of `domain` (its connection ended):
    // the Room notice of it, which each node writes itself.
    Left = 'x',
    // A change of the rooms and variables of `domain` (SharedRegistry.h):
    // `sequence` is its revision, `target` the change's name, `skip` the
    // nickname of its author, `frame` its steps.
    Registry = 'g',
    Admins = 'a',  // to every logged-in administrator
    // An administrator's message: to the logged-in clients that `audience`
    // ("all", "domain", "room", "user") and `target` (that name) address.
    AdminMessage = 'm',
    // adminBan by the administrator `audience`: the clients called `target`
    // (in any domain) get the notice and are banned.
    Ban = 'b',
    // The address `target` goes on the black list.
    BlackList = 'l',
    // An administrator logged in on the publishing node: the others copy
    // their clients' messages to the administrators again at once
    // (SharedUsers::adminsElsewhere).
    AdminsHere = 'h',
    // An administrator login attempt from the address `target` on the
    // publishing node; with `audience` "forget", a successful one
    // (accounts/LoginAttempts.h).
    AdminTry = 't',
  };
  // The publishing node's index: that node has delivered to its own clients
  // already and ignores it. -1: every node delivers, the publisher too.
  int64_t origin = -1;
  Kind kind = Kind::Room;
  // A Room notice of a user entering or leaving, and Left: the room's event
  // number in the store (SharedUsers.h), which tells each node which of its
  // members entered before the event. 0: a message for whoever is in the
  // room. Registry: the change's revision.
  int64_t sequence = 0;
  std::string domain;
  std::string target;
  std::string skip;
  std::string audience;
  std::string frame;  // the message as sent to each recipient

  std::string channel() const;
  // The payload: origin, sequence, domain, target, skip and audience each as
  // a field (FieldCodec.h), the kind's letter after the origin, the frame
  // last. The store's scripts write Left and Registry messages themselves.
  std::string encode() const;
  // nullopt for a payload that is not a message of this kind.
  static std::optional<BusMessage> decode(std::string_view payload);
};

// A batch: "*", then each message's payload as a field. The first payload
// that joins an empty batch starts it.
void appendToBusBatch(std::string& batch, std::string_view payload);
// Each message of a payload, a batch or one message, in order; what is not
// a message is skipped.
void forEachBusMessage(std::string_view payload, const std::function<void(const BusMessage&)>& each);

std::string domainBusChannel(const std::string& domain);
inline const std::string kAdminBusChannel = "parlo:admin-bus";

}  // namespace parlo::cluster
