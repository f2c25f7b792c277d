#pragma once
// A small HTTP server on loopback standing in for an outside party (a master
// server, the news service): it records every POST it receives and answers
// with a fixed text, or, in silent mode, accepts and never answers.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace parlo::test {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string contentType;
  std::string userAgent;
  std::string accept;
  std::string body;  // when not multipart
  // The multipart/form-data parts in body order. A part of a plain form
  // field has neither a file name nor a content type of its own.
  struct Part {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string value;
  };
  std::vector<Part> parts;
  std::vector<std::pair<std::string, std::string>> fields() const;
};

class RecordingHttpServer {
 public:
  explicit RecordingHttpServer(std::string answer = "ok");
  ~RecordingHttpServer();
  uint16_t port() const { return port_; }
  std::string url(const std::string& path = "/notice") const;
  // Answers are held back until the server is destroyed.
  void setSilent(bool silent) { silent_ = silent; }
  void setAnswer(const std::string& answer);

  std::vector<RecordedRequest> requests() const;
  // Waits until at least `count` requests came; returns whether they did.
  bool waitForRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  uint16_t port_ = 0;
  std::atomic<bool> silent_{false};
  std::atomic<bool> closing_{false};
  mutable std::mutex mutex_;
  std::string answer_;                    // guarded by mutex_
  std::vector<RecordedRequest> requests_;  // guarded by mutex_
};

// A loopback port on which nothing listens (connections are refused).
uint16_t refusingPort();

}  // namespace parlo::test
