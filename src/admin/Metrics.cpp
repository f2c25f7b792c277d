/*
 * Writes the server's figures as Prometheus text and puts a bearer token in front of them.
 * metricsRequest settles first whether the page is on and the token matches, and only then lets
 * metricsText gather the figures. These come from the live connections, the registries, the
 * traffic counters and the control interface, read one after another, so a page is not a snapshot
 * of a single moment.
 */
#include "admin/Metrics.h"

#include <cstdio>
#include <shared_mutex>

#include "admin/AdminHttpServer.h"
#include "socket/SocketParts.h"
#include "admin/SocketClients.h"
#include "registry/RegistryLocks.h"

namespace parlo::admin {

namespace {

// Adds the HELP line, the TYPE line and one sample without labels. A value of 3 for parlo_rooms
// ends the block with "parlo_rooms 3". Only whole, non-negative numbers fit.
void metric(std::string& out, const char* name, const char* type, const char* help, uint64_t value) {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n" + name + " " +
         std::to_string(value) + "\n";
}

// Compares without stopping at the first difference, so the time taken does
// not tell how much of a guess was right.
bool sameSecret(const std::string& a, const std::string& b) {
  // The loop below runs over a alone, so a longer b that begins with a would pass unnoticed; the
  // difference in length is therefore recorded here.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  // Differences are gathered with OR, so a later equal byte cannot clear an earlier mismatch. Past
  // the end of b the byte is compared with 0, which keeps the index in range.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
  return diff == 0;
}

// Cluster mode and the shared store's link (zero when the node runs alone).
void clusterMetrics(std::string& out, const ClusterFigures& c) {
  metric(out, "parlo_cluster_mode", "gauge", "Whether this node runs in cluster mode (its socket server started as a node).",
         c.enabled ? 1 : 0);
  metric(out, "parlo_cluster_store_up", "gauge", "Whether the shared store is reachable (cluster mode).", c.reachable ? 1 : 0);
  // Written by hand because metric() takes whole numbers only: 1500 microseconds become "0.001500"
  // seconds.
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.6f", static_cast<double>(c.roundTripMicros) / 1e6);
  out += "# HELP parlo_cluster_store_round_trip_seconds The latest round trip to the shared store (a PING, each second).\n"
         "# TYPE parlo_cluster_store_round_trip_seconds gauge\n"
         "parlo_cluster_store_round_trip_seconds " + std::string(seconds) + "\n";
  metric(out, "parlo_cluster_store_reconnects_total", "counter",
         "Connections to the shared store made again after one was lost.", c.reconnects);
  metric(out, "parlo_cluster_users", "gauge", "Users logged in on every node of the cluster (each second).", c.users);
}

}  // namespace

std::string metricsText(socket::SocketParts& m) {
  uint64_t users = 0, admins = 0;
  std::vector<SocketClientRow> rows = socketClientRows(m);
  for (auto& r : rows) {
    // Connections not logged in count as neither, so users and admins together may be fewer than
    // parlo_connections.
    if (r.isLoggedIn && r.isAdmin) ++admins;
    if (r.isLoggedIn && !r.isAdmin) ++users;
  }
  uint64_t rooms = 0, variables = 0;
  {
    // Held for the two sizes only and released before the text is built.
    RegistryReadLock lock(m.registries);
    rooms = m.registries.rooms.size();
    variables = m.registries.variables.size();
  }
  const TrafficCounters& t = m.traffic;
  std::string out;
  metric(out, "parlo_connections", "gauge", "Socket connections, logged in or not.", rows.size());
  metric(out, "parlo_logged_in_users", "gauge", "Socket clients logged in to a domain.", users);
  metric(out, "parlo_logged_in_admins", "gauge", "Socket clients logged in as administrators.", admins);
  metric(out, "parlo_messages_received_total", "counter", "Messages received from socket clients.",
         TrafficCounters::read(t.messagesReceived));
  metric(out, "parlo_messages_sent_total", "counter", "Messages queued for socket clients.",
         TrafficCounters::read(t.messagesSent));
  metric(out, "parlo_received_bytes_total", "counter", "Bytes of the messages received.", TrafficCounters::read(t.bytesIn));
  metric(out, "parlo_sent_bytes_total", "counter", "Bytes of the messages sent.", TrafficCounters::read(t.bytesOut));
  metric(out, "parlo_send_queue_drops_total", "counter", "Clients disconnected because their send queue was full.",
         TrafficCounters::read(t.sendQueueDrops));
  metric(out, "parlo_rooms", "gauge", "Rooms of every domain.", rooms);
  metric(out, "parlo_variables", "gauge", "Variables of every domain.", variables);
  metric(out, "parlo_log_lines_queued", "gauge", "Log lines waiting to be written.",
         static_cast<uint64_t>(m.log.linesQueued()));
  // One HELP and TYPE pair serves the three samples, which differ only in their server label;
  // metric() would repeat the pair for each.
  out += "# HELP parlo_server_up Whether the server listens.\n# TYPE parlo_server_up gauge\n";
  out += std::string("parlo_server_up{server=\"socket\"} ") + (m.control.socketServerActive() ? "1" : "0") + "\n";
  out += std::string("parlo_server_up{server=\"http\"} ") + (m.control.httpServerActive() ? "1" : "0") + "\n";
  out += std::string("parlo_server_up{server=\"admin\"} ") + (m.control.adminServerActive() ? "1" : "0") + "\n";
  clusterMetrics(out, m.control.clusterFigures());
  return out;
}

void metricsRequest(socket::SocketParts& m, const http::HttpRequest& request, http::HttpAnswer& answer) {
  const std::string token = m.admin.file()->metricsToken;
  answer.contentType = "text/plain; charset=utf-8";
  // Must come before the comparison: with an empty token the expected header would be just "Bearer
  // ", which a request could match.
  if (token.empty()) {
    answer.status = 404;
    answer.body = "metrics are off\n";
    return;
  }
  // The whole header value is compared byte for byte, scheme word included, so "bearer" in lower
  // case is answered with 401.
  if (!sameSecret(request.header("Authorization"), "Bearer " + token)) {
    answer.status = 401;
    answer.headers.emplace_back("WWW-Authenticate", "Bearer");
    answer.body = "a bearer token is needed\n";
    return;
  }
  // Replaces the plain type set for the refusals; version=0.0.4 names the Prometheus text format.
  // The status is left as the caller passed it in.
  answer.contentType = "text/plain; version=0.0.4; charset=utf-8";
  answer.body = metricsText(m);
}

}  // namespace parlo::admin
