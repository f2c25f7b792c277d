/*
 * Reads the cluster section into settings and reports its faults as notes on the file. The two
 * problem functions hold the rules; nodeTimeOutProblem() serves both the reading and the check, so
 * the two agree on its range.
 */
#include "config/ClusterSection.h"

#include "xml/XmlValues.h"

namespace parlo::config {

namespace {

// A null `attribute` and an empty `what` mean that there is no problem; callers test one or the
// other.
struct Problem {
  const char* attribute = nullptr;
  std::string what;
};

Problem nodeTimeOutProblem(pugi::xml_node section) {
  pugi::xml_attribute t = section.attribute("nodeTimeOut");
  if (!t) return {};
  std::optional<int32_t> seconds = xml::toInt(t.value());
  if (seconds && *seconds >= 1) return {};
  return {"nodeTimeOut", "cluster nodeTimeOut '" + std::string(t.value()) + "' is not a whole number of seconds of 1 or more"};
}

Problem redisProblem(pugi::xml_node section) {
  std::string redis = xml::attrText(section, "redis");
  // An empty address is no problem, since it means the server runs alone.
  if (redis.empty() || parseStoreAddress(redis)) return {};
  return {"redis", "cluster redis '" + redis + "' is neither host:port nor unix:/path"};
}

}  // namespace

void readClusterSection(pugi::xml_node root, ClusterSettings& out) {
  out = ClusterSettings{};
  pugi::xml_node section = root.child("cluster");
  if (!section) return;
  out.redis = xml::attrText(section, "redis");
  out.node = xml::attrText(section, "node");
  out.password = xml::attrText(section, "password");
  out.problem = nodeTimeOutProblem(section).what;
  // An empty problem proves that a present value converted and is at least 1, so the optional
  // holds a number here.
  if (out.problem.empty() && section.attribute("nodeTimeOut"))
    out.nodeTimeOut = *xml::toInt(section.attribute("nodeTimeOut").value());
}

void checkClusterSection(pugi::xml_node root, FileNotes& out) {
  pugi::xml_node section = root.child("cluster");
  if (!section) return;
  const ptrdiff_t at = elementOffset(section);
  if (Problem p = redisProblem(section); p.attribute)
    out.fail(attributeOffset(out.text, at, p.attribute), p.what + ": the node does not join");
  // A nodeTimeOut that does not convert at all is the shape's own error.
  pugi::xml_attribute t = section.attribute("nodeTimeOut");
  // nodeTimeOut="0" converts and is reported here, while "abc" does not convert and is passed
  // over.
  if (Problem p = nodeTimeOutProblem(section); p.attribute && xml::toInt(t.value()))
    out.fail(attributeOffset(out.text, at, p.attribute), p.what + ": the node does not join");
}

void applyClusterOverrides(ClusterSettings& settings, const ClusterOverrides& overrides) {
  // An override that is present but empty still replaces the file's value.
  if (overrides.node) settings.node = *overrides.node;
  if (overrides.redis) settings.redis = *overrides.redis;
}

}  // namespace parlo::config
