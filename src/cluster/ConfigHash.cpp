/*
 * Reduces the configured domains, rooms and variables to one comparable fingerprint, and lists the
 * domain names. The registries are read under the lock into a canonical text, which is then
 * hashed, so a different order of entries gives a different hash.
 */
#include "cluster/ConfigHash.h"

#include <algorithm>

#include "net/Sha1.h"
#include "registry/RegistryLocks.h"

namespace parlo::cluster {

namespace {

class Canonical {
 public:
  // The length keeps neighbouring fields apart: "ab", "c" gives "2:ab;1:c;" while "a", "bc" gives
  // "1:a;2:bc;".
  Canonical& operator<<(const std::string& field) {
    text_ += std::to_string(field.size()) + ":" + field + ";";
    return *this;
  }
  Canonical& operator<<(int32_t number) { return *this << std::to_string(number); }
  Canonical& operator<<(bool flag) { return *this << std::string(flag ? "1" : "0"); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

std::string domainSectionsHash(const Registries& registries) {
  Canonical c;
  RegistryReadLock lock(registries);
  // The section words are wrapped in std::string because a bare literal would convert to bool and
  // be written as "1".
  for (const TDomain& d : registries.domains)
    c << std::string("domain") << d.name << d.password << d.xtras << d.maxUsers << d.maxRooms << d.maxRoomsPerUser
      << d.maxVariables << d.maxVariablesPerUser;
  for (const TRoom& r : registries.rooms) {
    if (!r.isPermanent) continue;
    c << std::string("room") << r.domainName << r.name << r.password << r.isPrivate << r.maxUsers << r.category
      << r.content << r.language;
  }
  for (const TVariable& v : registries.variables) {
    if (!v.ownerNickName.empty()) continue;
    c << std::string("variable") << v.domainName << v.roomName << v.name << v.isPrivate << v.value;
  }
  return net::sha1Hex(c.text());
}

std::vector<std::string> domainNames(const Registries& registries) {
  RegistryReadLock lock(registries);
  std::vector<std::string> names;
  // A repeated name keeps its first place.
  for (const TDomain& d : registries.domains)
    if (std::find(names.begin(), names.end(), d.name) == names.end()) names.push_back(d.name);
  return names;
}

}  // namespace parlo::cluster
