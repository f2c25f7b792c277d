/*
 * Copies a hiredis reply, nested arrays included, into a value that owns its data, and builds the
 * same kind of value for commands that got no answer.
 */
#include "cluster/StoreReply.h"

#include <hiredis/hiredis.h>

namespace parlo::cluster {

StoreReply StoreReply::fromRedis(const redisReply& reply) {
  StoreReply r;
  switch (reply.type) {
    case REDIS_REPLY_STATUS:
      r.type = Type::Status;
      break;
    case REDIS_REPLY_ERROR:
      r.type = Type::Error;
      break;
    case REDIS_REPLY_INTEGER:
      r.type = Type::Integer;
      r.integer = reply.integer;
      return r;
    case REDIS_REPLY_STRING:
      r.type = Type::String;
      break;
    case REDIS_REPLY_ARRAY:
      r.type = Type::Array;
      for (size_t i = 0; i < reply.elements; ++i) r.elements.push_back(fromRedis(*reply.element[i]));
      return r;
    default:
      r.type = Type::Nil;
      return r;
  }
  // The length is passed on because a store string may contain zero bytes.
  if (reply.str) r.text.assign(reply.str, static_cast<size_t>(reply.len));
  return r;
}

StoreReply StoreReply::linkDown(std::string why) {
  StoreReply r;
  r.type = Type::LinkDown;
  r.text = std::move(why);
  return r;
}

std::string StoreReply::elementText(size_t i) const {
  if (i >= elements.size()) return "";
  // An integer element is written in decimal, so 7 gives "7"; nil gives an empty string.
  return elements[i].type == Type::Integer ? std::to_string(elements[i].integer) : elements[i].text;
}

}  // namespace parlo::cluster
