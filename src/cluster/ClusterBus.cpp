/*
 * Packs a BusMessage into one string for a channel and unpacks it again. encode() and decode()
 * must keep the same order: origin, a kind byte, sequence, domain, target, skip, audience, then
 * the frame. The parts other than the kind and the frame carry their length, so no separator needs
 * escaping.
 */
#include "cluster/ClusterBus.h"

#include <charconv>
#include <string_view>

namespace parlo::cluster {

namespace {
// Fields are written as "{length}:{bytes}", so that any byte may be in them.
void appendField(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

// Reads a field written by appendField off the front of `rest`.
bool takeField(std::string_view& rest, std::string_view& field) {
  size_t length = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), length);
  if (error != std::errc() || end == rest.data() + rest.size() || *end != ':') return false;
  size_t start = static_cast<size_t>(end - rest.data()) + 1;
  // start is at most rest.size(), so the subtraction can't wrap, whereas start + length could
  // overflow for a huge length.
  if (rest.size() - start < length) return false;
  field = rest.substr(start, length);
  rest.remove_prefix(start + length);
  return true;
}

// Rejects empty text and trailing characters; a minus sign is accepted.
bool readNumber(std::string_view text, int64_t& number) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}
}  // namespace

std::string domainBusChannel(const std::string& domain) { return "parlo:{" + domain + "}:bus"; }

std::string BusMessage::channel() const {
  return kind == Kind::User || kind == Kind::Room ? domainBusChannel(domain) : kAdminBusChannel;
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
  // The frame goes last without a length: decode takes all that remains.
  out += frame;
  return out;
}

// For example, 1:7u2:121:d3:bob0:0:hi gives origin 7, Kind::User, sequence 12, domain d, target
// bob, empty skip and audience, and the frame hi.
std::optional<BusMessage> BusMessage::decode(const std::string& payload) {
  std::string_view rest(payload), origin, sequence, domain, target, skip, audience;
  // front() needs a byte, hence the check for an empty rest.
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
    case 'a': m.kind = Kind::Admins; break;
    case 'm': m.kind = Kind::AdminMessage; break;
    case 'b': m.kind = Kind::Ban; break;
    case 'l': m.kind = Kind::BlackList; break;
    case 'h': m.kind = Kind::AdminsHere; break;
    default: return std::nullopt;
  }
  m.domain = domain;
  m.target = target;
  m.skip = skip;
  m.audience = audience;
  m.frame = rest;
  return m;
}

}  // namespace parlo::cluster
