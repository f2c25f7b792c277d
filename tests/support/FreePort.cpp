/*
 * Has the kernel choose the port: binding to port 0 assigns an unused one, getsockname reads its
 * number back, and closing the socket frees it for the caller.
 */
#include "support/FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace parlo::test {

uint16_t freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
               ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  if (fd >= 0) ::close(fd);
  // The socket is closed by now, so throwing leaks no descriptor.
  if (!bound) throw std::runtime_error("no free loopback port");
  return ntohs(a.sin_port);
}

}  // namespace parlo::test
