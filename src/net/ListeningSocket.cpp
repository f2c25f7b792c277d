/*
 * Creates an IPv4 TCP socket, binds it, starts listening and reports the port it got. A failure to
 * create, parse the address, bind or listen becomes an exception, with an open descriptor closed
 * first, so the caller owns a descriptor only when one is returned.
 */
#include "net/ListeningSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace parlo::net {

int bindListeningSocket(const std::string& ip, uint16_t port, int listenQueue, uint16_t& boundPort) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  std::string address = ip.empty() ? "0.0.0.0" : ip;
  if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    ::close(fd);
    throw std::runtime_error("Could not bind socket. Invalid address " + ip);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, listenQueue) != 0) {
    // Copied before the close, which may overwrite errno.
    std::string why = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error("Could not bind socket " + address + ":" + std::to_string(port) + ". " + why);
  }
  socklen_t len = sizeof addr;
  // For port 0 the system picks the number while binding, so it is read back from the socket.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  boundPort = ntohs(addr.sin_port);
  return fd;
}

}  // namespace parlo::net
