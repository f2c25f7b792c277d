#pragma once
// The configuration of a server that runs as a node of a cluster, for the
// cluster tests.
#include <string>

#include "support/RedisServer.h"
#include "support/TestServer.h"

namespace parlo::test {

// A Parlo.config with `domains`, every log on, and a cluster section with
// `clusterAttributes`.
inline std::string nodeConfig(const std::string& clusterAttributes, const std::string& domains = standardDomains()) {
  return makeConfig(domains, "", "isLogging=\"true\" isLoggingError=\"true\" isLoggingMsg=\"true\"",
                    "  <cluster " + clusterAttributes + "/>\n");
}

// The cluster attributes of node `node` of the store `redis`.
inline std::string attrs(const RedisServer& redis, const std::string& node,
                         const std::string& more = "nodeTimeOut=\"2\"") {
  return "redis=\"" + redis.address() + "\" node=\"" + node + "\" " + more;
}

// How often `needle` occurs in `text`.
inline size_t occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace parlo::test
