/*
 * Turns bus messages into the strings the nodes publish and back again. encode and decode agree on
 * one layout of length-prefixed fields, and a batch is the same payloads wrapped once more as
 * fields behind a mark. A reader hands either form to forEachBusMessage, which tells them apart by
 * their first byte.
 */
#include "cluster/ClusterBus.h"

#include <string_view>

#include "cluster/FieldCodec.h"

namespace parlo::cluster {

std::string domainBusChannel(const std::string& domain) { return "parlo:{" + domain + "}:bus"; }

std::string BusMessage::channel() const {
  switch (kind) {
    case Kind::User:
    case Kind::Room:
    case Kind::Left:
    case Kind::Registry:
      return domainBusChannel(domain);
    default:
      return kAdminBusChannel;
  }
}

std::string BusMessage::encode() const {
  std::string out;
  out.reserve(domain.size() + target.size() + skip.size() + audience.size() + frame.size() + 40);
  appendField(out, std::to_string(origin));
  out += static_cast<char>(kind);
  appendField(out, std::to_string(sequence));
  appendField(out, domain);
  appendField(out, target);
  appendField(out, skip);
  appendField(out, audience);
  out += frame;
  return out;
}

std::optional<BusMessage> BusMessage::decode(std::string_view payload) {
  std::string_view rest(payload), origin, sequence, domain, target, skip, audience;
  // The kind is a bare letter behind the origin, so the rest must not be empty before front()
  // reads it. Origin 3, kind Room and sequence 0 start a payload as 1:3r1:0.
  if (!takeField(rest, origin) || rest.empty()) return std::nullopt;
  const char kind = rest.front();
  rest.remove_prefix(1);
  if (!takeField(rest, sequence) || !takeField(rest, domain) || !takeField(rest, target) || !takeField(rest, skip) ||
      !takeField(rest, audience))
    return std::nullopt;
  BusMessage m;
  if (!readNumber(origin, m.origin) || !readNumber(sequence, m.sequence)) return std::nullopt;
  switch (kind) {
    case 'u': m.kind = Kind::User; break;
    case 'r': m.kind = Kind::Room; break;
    case 'x': m.kind = Kind::Left; break;
    case 'g': m.kind = Kind::Registry; break;
    case 'a': m.kind = Kind::Admins; break;
    case 'm': m.kind = Kind::AdminMessage; break;
    case 'b': m.kind = Kind::Ban; break;
    case 'l': m.kind = Kind::BlackList; break;
    case 'h': m.kind = Kind::AdminsHere; break;
    case 't': m.kind = Kind::AdminTry; break;
    default: return std::nullopt;
  }
  m.domain = domain;
  m.target = target;
  m.skip = skip;
  m.audience = audience;
  m.frame = rest;
  return m;
}

namespace {
constexpr char kBatchMark = '*';
}  // namespace

void appendToBusBatch(std::string& batch, std::string_view payload) {
  if (batch.empty()) batch += kBatchMark;
  appendField(batch, payload);
}

void forEachBusMessage(std::string_view payload, const std::function<void(const BusMessage&)>& each) {
  // A single message starts with a digit, that of its origin's length, so it cannot be taken for a
  // batch.
  if (payload.empty() || payload.front() != kBatchMark) {
    if (auto message = BusMessage::decode(payload)) each(*message);
    return;
  }
  std::string_view rest = payload.substr(1), one;
  // A broken length ends the loop, since nothing after it can be located; a whole field that does
  // not decode is only skipped.
  while (takeField(rest, one))
    if (auto message = BusMessage::decode(one)) each(*message);
}

}  // namespace parlo::cluster
