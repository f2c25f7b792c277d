// Commands that reach the socket server's connections, walking its
// contexts list under its lock.
#include "core/ServerContext.h"
#include "http/HttpCommands.h"
#include "socket/Clients.h"
#include "socket/Leave.h"
#include "socket/Send.h"

namespace parlo::http {

void pingWifiCommand(ServerContext& m, const HttpRequest& request, HttpAnswer& answer) {
  std::string keep = request.param("ipAddress");
  {
    socket::ContextsLock lock(m);
    // A copy: the clean-up may change the list while it is walked.
    auto entries = lock.entries();
    for (auto& entry : entries) {
      try {
        TClient& c = socket::ContextsLock::client(entry);
        if (keep.find("-" + c.peerIp + "-") == std::string::npos) {
          if (c.isLoggedIn) socket::cleanUpClient(m, c);
          c.closeAfterFlush();
        }
      } catch (...) {
        // One connection's failure does not end the walk.
      }
    }
  }
  answer.contentType = "text/plain";
  answer.body = "Test WiFi";
}

void walkTestCommand(ServerContext& m, HttpAnswer& answer) {
  {
    socket::ContextsLock lock(m);
    lock.forEach([](TClient&) {});
  }
  answer.body = "Test:<br>";
}

void pingTestCommand(ServerContext& m, HttpAnswer& answer) {
  // The ping frame goes out as it is, without a protocol log line.
  net::Frame ping = socket::makeFrame("<ping/>");
  {
    socket::ContextsLock lock(m);
    auto entries = lock.entries();
    for (auto& entry : entries) {
      if (entry->enqueue(ping) != net::Connection::QueueResult::Queued) entry->abort();
    }
  }
  answer.body = "Test OK";
}

}  // namespace parlo::http
