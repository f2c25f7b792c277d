#pragma once
// One answer of the shared store, copied out of hiredis' reply so that it can
// travel between threads. A command that never reached the store (the link
// was down past the command's deadline, the connection broke while it was in
// flight, the link was closed) is answered with type LinkDown and the reason.
#include <cstdint>
#include <string>
#include <vector>

struct redisReply;

namespace parlo::cluster {

struct StoreReply {
  enum class Type { Nil, Status, Error, Integer, String, Array, LinkDown };

  Type type = Type::Nil;
  std::string text;  // Status, Error, String, LinkDown
  long long integer = 0;
  std::vector<StoreReply> elements;

  static StoreReply fromRedis(const redisReply& reply);
  static StoreReply linkDown(std::string why);

  // The store answered, and not with an error.
  bool ok() const { return type != Type::Error && type != Type::LinkDown; }
  bool isError() const { return type == Type::Error; }
  bool linkWasDown() const { return type == Type::LinkDown; }
  // The text of element i of an array (empty when absent or not text).
  std::string elementText(size_t i) const;
};

}  // namespace parlo::cluster
