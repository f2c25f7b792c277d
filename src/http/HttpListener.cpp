#include "http/HttpListener.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <httplib.h>
#include <stdexcept>
#include <thread>

namespace parlo::http {

struct HttpListener::Endpoint {
  httplib::Server server;
  std::thread thread;
  std::atomic<bool> finished{false};
};

namespace {

// An open file streamed as the body; closed when the answer is done.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

HttpRequest toRequest(const httplib::Request& req) {
  HttpRequest r;
  r.method = req.method;
  r.remoteIp = req.remote_addr;
  r.localPort = static_cast<uint16_t>(req.local_port < 0 ? 0 : req.local_port);
  r.document = req.path;
  for (auto& [name, value] : req.headers) r.headers.emplace_back(name, value);
  size_t q = req.target.find('?');
  if (q != std::string::npos) r.queryString = req.target.substr(q + 1);
  if (req.method == "POST" && req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
    r.params = parseUrlEncoded(req.body);
  Params query = parseUrlEncoded(r.queryString);
  r.params.insert(r.params.end(), query.begin(), query.end());
  return r;
}

// The file's name as a quoted-string of the Content-Disposition header.
std::string dispositionName(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out;
}

void toResponse(HttpAnswer& answer, httplib::Response& res) {
  res.status = answer.status;
  for (auto& [name, value] : answer.headers) res.set_header(name.c_str(), value);
  if (answer.file) {
    auto file = std::make_shared<OpenFile>();
    file->fd = ::open(answer.file->c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (file->fd < 0 || ::fstat(file->fd, &st) != 0) throw std::runtime_error(std::strerror(errno));
    res.set_header("Content-Disposition",
                   "attachment; filename=\"" + dispositionName(answer.file->filename().string()) + "\"");
    size_t size = static_cast<size_t>(st.st_size);
    res.set_content_provider(
        size, answer.contentType.value_or("application/octet-stream").c_str(),
        [file](size_t offset, size_t length, httplib::DataSink& sink) {
          char buffer[64 * 1024];
          size_t n = std::min(length, sizeof buffer);
          ssize_t got = ::pread(file->fd, buffer, n, static_cast<off_t>(offset));
          if (got <= 0) return false;
          return sink.write(buffer, static_cast<size_t>(got));
        });
    return;
  }
  if (answer.contentType)
    res.set_content(answer.body, answer.contentType->c_str());
  else
    res.body = answer.body;
}

// Listening sockets are not inherited by started programs.
void listenerOptions(socket_t fd) {
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

}  // namespace

HttpListener::HttpListener(MainLoop& loop, std::string serverName, Handler handler, ConnectionEvent onConnect,
                           ConnectionEvent onDisconnect)
    : loop_(loop),
      serverName_(std::move(serverName)),
      handler_(std::move(handler)),
      onConnect_(std::move(onConnect)),
      onDisconnect_(std::move(onDisconnect)) {}

HttpListener::~HttpListener() { stopAll(); }

void HttpListener::activate(const std::vector<TConnection>& endpoints) {
  if (active_) return;
  std::string failure;
  for (auto& ep : endpoints) {
    auto e = std::make_unique<Endpoint>();
    httplib::Server& s = e->server;
    s.set_keep_alive_max_count(1);
    s.set_tcp_nodelay(true);  // headers and a streamed body go out without waiting
    s.set_socket_options(listenerOptions);
    auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
      HttpRequest request = toRequest(req);
      if (onConnect_) onConnect_(request.remoteIp, request.localPort);
      HttpAnswer answer;
      try {
        handler_(request, answer);
        toResponse(answer, res);
      } catch (...) {
        res.status = 200;
        res.body.clear();
      }
      res.set_header("Server", serverName_);
    };
    auto empty = [this](const httplib::Request&, httplib::Response& res) {
      res.status = 200;
      res.set_header("Server", serverName_);
    };
    s.Get(".*", dispatch);
    s.Post(".*", dispatch);
    s.Put(".*", empty);
    s.Delete(".*", empty);
    s.Options(".*", empty);
    s.Patch(".*", empty);
    s.set_logger([this](const httplib::Request& req, const httplib::Response&) {
      if (onDisconnect_) onDisconnect_(req.remote_addr, static_cast<uint16_t>(req.local_port < 0 ? 0 : req.local_port));
    });
    std::string ip = ep.ip.empty() ? "0.0.0.0" : ep.ip;
    uint16_t port = static_cast<uint16_t>(ep.port);
    int bound = port == 0 ? s.bind_to_any_port(ip) : (s.bind_to_port(ip, port) ? port : -1);
    if (bound < 0) {
      failure = "Could not bind socket " + ip + ":" + std::to_string(port) + ". " + std::strerror(errno);
      break;
    }
    ports_.push_back(static_cast<uint16_t>(bound));
    Endpoint* raw = e.get();
    e->thread = std::thread([raw] {
      raw->server.listen_after_bind();
      raw->finished = true;
    });
    endpoints_.push_back(std::move(e));
  }
  if (!failure.empty()) {
    stopAll();
    throw std::runtime_error(failure);
  }
  // Serving from here on: a stop that follows at once finds every server running.
  for (auto& e : endpoints_)
    while (!e->server.is_running() && !e->finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  active_ = !endpoints_.empty();
}

void HttpListener::deactivate() { stopAll(); }

void HttpListener::stopAll() {
  active_ = false;
  for (auto& e : endpoints_) {
    while (!e->server.is_running() && !e->finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    e->server.stop();
  }
  // Request threads may be waiting for the main loop to write their lines:
  // on the main thread, keep serving it meanwhile.
  auto allFinished = [&] {
    for (auto& e : endpoints_)
      if (!e->finished) return false;
    return true;
  };
  if (loop_.inLoopThread())
    loop_.serveUntil(allFinished);
  else
    while (!allFinished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (auto& e : endpoints_)
    if (e->thread.joinable()) e->thread.join();
  endpoints_.clear();
  ports_.clear();
}

std::vector<uint16_t> HttpListener::boundPorts() const { return ports_; }

}  // namespace parlo::http
