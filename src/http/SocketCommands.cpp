// Commands that reach the socket server's connections, walking its
// contexts list under its lock.
#include "http/HttpCommands.h"
#include "socket/Clients.h"
#include "socket/Leave.h"
#include "socket/Send.h"
#include "socket/SocketParts.h"

namespace parlo::http {

void pingWifiCommand(socket::SocketParts& m, const HttpRequest& request, HttpAnswer& answer) {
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
          c.connection.closeAfterFlush();
        }
      } catch (...) {
        // One connection's failure does not end the walk.
      }
    }
  }
  answer.contentType = "text/plain";
  answer.body = "Test WiFi";
}

void walkTestCommand(socket::SocketParts& m, HttpAnswer& answer) {
  {
    socket::ContextsLock lock(m);
    lock.forEach([](TClient&) REQUIRES(contextsLocked) {});
  }
  answer.body = "Test:<br>";
}

void pingTestCommand(socket::SocketParts& m, HttpAnswer& answer) {
  // The ping frame goes out as it is, without a protocol log line.
  std::string ping = socket::makeFrame("<ping/>");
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
