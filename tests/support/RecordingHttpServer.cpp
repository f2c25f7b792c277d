/*
 * Runs a cpp-httplib server on a thread of its own and keeps a copy of each POST. The handler
 * stores the request before it waits or answers, so waitForRequests can see it while its sender is
 * still held in silent mode. Handlers and the test share requests_ and answer_ under mutex_, while
 * the two flags are atomic.
 */
#include "support/RecordingHttpServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace parlo::test {


std::vector<std::pair<std::string, std::string>> RecordedRequest::fields() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& p : parts) out.emplace_back(p.name, p.value);
  return out;
}

RecordingHttpServer::RecordingHttpServer(std::string answer)
    : server_(std::make_unique<httplib::Server>()), answer_(std::move(answer)) {
  server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& content) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    r.contentType = req.get_header_value("Content-Type");
    r.userAgent = req.get_header_value("User-Agent");
    r.accept = req.get_header_value("Accept");
    if (req.is_multipart_form_data()) {
      // The parts as they come, in body order.
      content(
          [&](const httplib::MultipartFormData& part) {
            r.parts.push_back({part.name, part.filename, part.content_type, ""});
            return true;
          },
          [&](const char* data, size_t length) {
            // A part's data may come in several pieces; they belong to the part announced last.
            r.parts.back().value.append(data, length);
            return true;
          });
    } else {
      content([&](const char* data, size_t length) {
        r.body.append(data, length);
        return true;
      });
    }
    {
      // The lock ends with this block. Held through the silent wait below, it would block
      // requests() and waitForRequests().
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(r));
    }
    while (silent_ && !closing_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The answer is read only now, so a setAnswer made during the wait still counts.
    std::lock_guard lock(mutex_);
    res.set_content(answer_, "text/plain");
  });
  // Binding before the thread starts makes port_ known at once; the wait after it lets stop() find
  // a running server.
  port_ = static_cast<uint16_t>(server_->bind_to_any_port("127.0.0.1"));
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

RecordingHttpServer::~RecordingHttpServer() {
  // Must come before the join: a handler held in silent mode leaves its loop only once this or
  // silent_ changes.
  closing_ = true;
  server_->stop();
  thread_.join();
}

std::string RecordingHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void RecordingHttpServer::setAnswer(const std::string& answer) {
  std::lock_guard lock(mutex_);
  answer_ = answer;
}

std::vector<RecordedRequest> RecordingHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool RecordingHttpServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // A timeout of zero returns false without looking at the requests.
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      if (requests_.size() >= count) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

uint16_t refusingPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace parlo::test
