#pragma once
// The server's HTTP client (`httpClient`): posts forms to master servers and
// to the news service. Its uses are serialised: one request at a time, from
// whichever thread (a start or stop, the news report).
//
// Every request is bounded in time: `connectTimeout` to connect, then
// `answerTimeout` for each read and write, so an unreachable peer cannot
// hold a server start or stop for minutes.
#include <chrono>
#include <mutex>
#include <string>

#include "core/Settings.h"
#include "core/ThreadAnnotations.h"
#include "outside/MultipartForm.h"

namespace httplib {
class Client;
}

namespace parlo::outside {

struct ClientTimeouts {
  std::chrono::milliseconds connect{3000};
  std::chrono::milliseconds answer{5000};
};

inline ClientTimeouts timeoutsOf(const OutsideSettings& s) {
  return ClientTimeouts{std::chrono::milliseconds(s.connectTimeoutMs.load()),
                        std::chrono::milliseconds(s.answerTimeoutMs.load())};
}

struct PostResult {
  bool ok = false;
  std::string body;   // the answer's body when ok
  std::string error;  // why it failed, when not ok
};

class OutsideClient {
 public:
  // POSTs the form to `url` ("http://host[:port]/path", or https://). A
  // status other than 2xx is a failure. Any thread; one request at a time.
  PostResult postForm(const std::string& url, const FormFields& fields, ClientTimeouts timeouts);
  // Ends the request under way, if any, from another thread (a connect
  // under way still runs to its time-out).
  void cutOff();

 private:
  std::mutex useMutex_;  // held for the whole of one request
  Mutex currentMutex_;
  httplib::Client* current_ GUARDED_BY(currentMutex_) = nullptr;  // the request under way
};

}  // namespace parlo::outside
