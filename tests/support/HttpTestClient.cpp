#include "support/HttpTestClient.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>

#include "core/FramedList.h"

namespace parlo::test {

std::string HttpReply::header(const std::string& name) const {
  // The multimap orders its keys with regard to case, so a lookup of "Content-Length" would miss
  // "content-length"; hence the scan.
  for (auto& [key, value] : headers)
    if (equalsIgnoreAsciiCase(key, name)) return value;
  return "<none>";
}

HttpReply httpRequest(uint16_t port, const std::string& method, const std::string& target, const std::string& body,
                      const std::string& contentType) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(false);
  client.set_connection_timeout(std::chrono::seconds(5));
  client.set_read_timeout(std::chrono::seconds(10));
  httplib::Request req;
  req.method = method;
  req.path = target;
  req.body = body;
  if (!contentType.empty()) req.set_header("Content-Type", contentType);
  HttpReply reply;
  auto res = client.send(req);
  // Without a response the reply keeps its defaults, ok false and status 0. An HTTP error such as
  // 404 is still an answer and sets ok.
  if (!res) return reply;
  reply.ok = true;
  reply.status = res->status;
  for (auto& [k, v] : res->headers) reply.headers.emplace(k, v);
  reply.body = res->body;
  return reply;
}

HttpReply httpGet(uint16_t port, const std::string& target) { return httpRequest(port, "GET", target); }

namespace {

// Raw requests: one connection each, read until the server closes it.

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // The casts matter for bytes above 0x7F: tolower is undefined for a negative value other than
  // EOF.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// Splits at the first blank line; with none, the reply stays at its defaults. Transfer codings are
// not undone, so a chunked body keeps its chunk sizes.
HttpReply parseHttpReply(const std::string& raw) {
  HttpReply reply;
  size_t headEnd = raw.find("\r\n\r\n");
  if (headEnd == std::string::npos) return reply;
  std::string head = raw.substr(0, headEnd);
  reply.body = raw.substr(headEnd + 4);
  size_t lineEnd = head.find("\r\n");
  std::string statusLine = head.substr(0, lineEnd);
  size_t sp = statusLine.find(' ');
  // For "HTTP/1.1 404 Not Found" the number starts after the first space, and atoi stops at the
  // next one, giving 404.
  if (sp != std::string::npos) reply.status = std::atoi(statusLine.c_str() + sp + 1);
  // A head of only a status line has no line end, so pos starts at its end and the header loop is
  // skipped.
  size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    // The last header has no line end of its own, because the head was cut just before it.
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      size_t v = colon + 1;
      while (v < line.size() && line[v] == ' ') ++v;
      reply.headers.emplace(line.substr(0, colon), line.substr(v));
    }
    pos = end + 2;
  }
  reply.ok = reply.status != 0;
  // Drops bytes beyond the announced length: "hello!!" with a Content-Length of 5 becomes "hello".
  // A body shorter than announced is left as it came.
  std::string length = reply.header("Content-Length");
  if (length != "<none>" && reply.body.size() > static_cast<size_t>(std::stoul(length)))
    reply.body.resize(std::stoul(length));
  return reply;
}

RawHttpConnection::RawHttpConnection(uint16_t port, int receiveBuffer, const std::string& sourceIp) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  // TCP settles its window scaling in the handshake, so a size set after connecting would come too
  // late for it.
  if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  if (!sourceIp.empty()) {
    // The port stays 0: only the source address is fixed and the kernel picks the port. If this
    // fails, connected_ stays false and the destructor closes the socket.
    sockaddr_in src{};
    src.sin_family = AF_INET;
    if (::inet_pton(AF_INET, sourceIp.c_str(), &src.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0)
      return;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

RawHttpConnection::~RawHttpConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawHttpConnection::send(const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // connection into an error instead of a SIGPIPE that would end the test program.
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool RawHttpConnection::readUntilClosed(int timeoutMs, std::string& received) {
  // The deadline is fixed once, so a server that trickles bytes cannot extend it.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    // The check on the time left comes first because poll takes a negative timeout as waiting
    // forever.
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return true;  // closed, or reset
    received.append(buffer, static_cast<size_t>(n));
  }
}

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
  auto encode = [](const std::string& text) {
    std::string out;
    // Taken as unsigned, the byte 0xE9 becomes "%E9"; a negative char would be widened to more
    // digits than buf holds.
    for (unsigned char c : text) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
        out += static_cast<char>(c);
      } else {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
      }
    }
    return out;
  };
  std::string out;
  for (auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += encode(name) + "=" + encode(value);
  }
  return out;
}

HttpReply httpCall(uint16_t port, const HttpCall& call) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  if (!call.sourceIp.empty()) {
    sockaddr_in src{};
    src.sin_family = AF_INET;
    ::inet_pton(AF_INET, call.sourceIp.c_str(), &src.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) {
      ::close(fd);
      return {};
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return {};
  }
  // "Connection: close" has the server end the connection after its answer, which is how the read
  // loop below knows the answer is complete.
  std::string request = call.method + " " + call.target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\n";
  for (auto& [name, value] : call.headers) request += name + ": " + value + "\r\n";
  // A POST states its length even when the body is empty; other methods do so only when they have
  // a body.
  if (!call.body.empty() || call.method == "POST") {
    bool hasType = false;
    for (auto& h : call.headers) hasType = hasType || sameIgnoringCase(h.first, "Content-Type");
    if (!hasType) request += "Content-Type: application/x-www-form-urlencoded\r\n";
    request += "Content-Length: " + std::to_string(call.body.size()) + "\r\n";
  }
  request += "\r\n" + call.body;
  for (size_t sent = 0; sent < request.size();) {
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    // A failed send ends only the sending: the server may have answered before taking the whole
    // request, so the answer is still read.
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string raw;
  char buffer[8192];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The ten seconds apply to each wait for more data, not to the whole answer. On a timeout,
    // whatever has arrived is parsed.
    if (::poll(&p, 1, 10000) <= 0) break;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    raw.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return parseHttpReply(raw);
}

}  // namespace parlo::test
