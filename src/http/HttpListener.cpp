#include "http/HttpListener.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <httplib.h>
#include <stdexcept>
#include <thread>

namespace parlo::http {

namespace {

// Request threads per endpoint, as many as cpp-httplib's own pool has (8,
// or one fewer than the cores where there are more): as many connections are
// answered at once, a slow client holding one for as long as its answer takes.
int requestThreads() {
  unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::max(8u, cores > 0 ? cores - 1 : 0u));
}

// cpp-httplib's server, served by one thread that accepts and answers in
// turn. The request threads of an endpoint each drive one such server, all
// on one listening socket: the kernel hands each new connection to one
// thread waiting in accept, so no connection is passed between threads.
class AcceptingServer : public httplib::Server {
 public:
  AcceptingServer() {
    new_task_queue = [] { return new SameThreadQueue; };
  }
  socket_t listeningSocket() const { return svr_sock_; }
  // Serves a listening socket bound elsewhere through `fd`, a descriptor of
  // its own, which this server closes when it ends.
  void adoptListener(socket_t fd) { svr_sock_ = fd; }
  // The library listens with a queue of 5, which many clients making a
  // connection per request overflow (the kernel then drops connection
  // attempts, which clients retry only a second later).
  void widenListenQueue() {
    socket_t fd = svr_sock_;
    if (fd != INVALID_SOCKET) ::listen(fd, SOMAXCONN);
  }

 private:
  // Runs a connection on the thread that accepted it.
  class SameThreadQueue : public httplib::TaskQueue {
   public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
  };
};

}  // namespace

// To stop, the endpoint shuts its listening socket down through `listener`:
// every thread's accept fails, and each server closes its own descriptor and
// ends (none is closed twice, none by another thread).
// Threads: set up by activate and taken down by stopAll (one thread at a
// time, as HttpListener's own members); `running` is counted down by the
// request threads as they end.
struct HttpListener::Endpoint {
  int listener = -1;  // the endpoint's own descriptor of the listening socket
  // One server per request thread, each with its descriptor of the socket.
  std::vector<std::unique_ptr<AcceptingServer>> servers;
  std::vector<std::thread> threads;
  std::atomic<int> running{0};  // request threads not yet ended
  ~Endpoint() {
    if (listener >= 0) ::close(listener);
  }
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

// Listening sockets are not inherited by started programs. Connections
// inherit TCP_CORK: an answer goes out in full segments, its headers and a
// small body in one, and the rest with the FIN when the connection is shut
// (keep-alive being off, every answer ends so).
void listenerOptions(socket_t fd) {
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &one, sizeof one);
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
  auto logger = [this](const httplib::Request& req, const httplib::Response&) {
    if (onDisconnect_) onDisconnect_(req.remote_addr, static_cast<uint16_t>(req.local_port < 0 ? 0 : req.local_port));
  };
  auto configure = [&](httplib::Server& s) {
    s.set_keep_alive_max_count(1);
    s.set_tcp_nodelay(true);  // no wait for acknowledgements once uncorked
    s.set_socket_options(listenerOptions);
    s.Get(".*", dispatch);
    s.Post(".*", dispatch);
    s.Put(".*", empty);
    s.Delete(".*", empty);
    s.Options(".*", empty);
    s.Patch(".*", empty);
    s.set_logger(logger);
  };
  std::string failure;
  for (auto& ep : endpoints) {
    auto e = std::make_unique<Endpoint>();
    for (int i = 0, n = requestThreads(); i < n; ++i) {
      e->servers.push_back(std::make_unique<AcceptingServer>());
      configure(*e->servers.back());
    }
    AcceptingServer& first = *e->servers.front();
    std::string ip = ep.ip.empty() ? "0.0.0.0" : ep.ip;
    uint16_t port = static_cast<uint16_t>(ep.port);
    int bound = port == 0 ? first.bind_to_any_port(ip) : (first.bind_to_port(ip, port) ? port : -1);
    if (bound >= 0) e->listener = ::fcntl(first.listeningSocket(), F_DUPFD_CLOEXEC, 0);
    if (e->listener < 0) {
      failure = "Could not bind socket " + ip + ":" + std::to_string(port) + ". " + std::strerror(errno);
      if (bound >= 0) ::close(first.listeningSocket());
      break;
    }
    first.widenListenQueue();
    for (size_t i = 1; i < e->servers.size(); ++i) {
      int fd = ::fcntl(e->listener, F_DUPFD_CLOEXEC, 0);
      if (fd < 0) {  // out of descriptors: fewer threads serve this endpoint
        e->servers.resize(i);
        break;
      }
      e->servers[i]->adoptListener(fd);
    }
    ports_.push_back(static_cast<uint16_t>(bound));
    e->running = static_cast<int>(e->servers.size());
    Endpoint* raw = e.get();
    for (auto& server : e->servers)
      e->threads.emplace_back([s = server.get(), raw] {
        s->listen_after_bind();
        --raw->running;
      });
    endpoints_.push_back(std::move(e));
  }
  if (!failure.empty()) {
    stopAll();
    throw std::runtime_error(failure);
  }
  active_ = !endpoints_.empty();
}

void HttpListener::deactivate() { stopAll(); }

void HttpListener::stopAll() {
  active_ = false;
  for (auto& e : endpoints_) ::shutdown(e->listener, SHUT_RDWR);
  // Request threads never wait for the main loop: their lines go to the
  // log writer.
  auto allFinished = [&] {
    for (auto& e : endpoints_)
      if (e->running.load() > 0) return false;
    return true;
  };
  while (!allFinished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (auto& e : endpoints_)
    for (auto& t : e->threads)
      if (t.joinable()) t.join();
  endpoints_.clear();
  ports_.clear();
}

std::vector<uint16_t> HttpListener::boundPorts() const { return ports_; }

}  // namespace parlo::http
