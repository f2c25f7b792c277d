#pragma once
// recv and send for the message paths, made straight to the kernel. In a
// process with more than one thread the C library's recv and send are
// cancellation points: around each call they mark the thread as cancellable
// and unmark it again, an atomic compare-and-exchange each, on every message
// read and every write. No thread of the server is ever cancelled, so they
// are made here without that. Same results and errno as recv and send. The
// arguments go as the kernel's own width (long), as syscall() reads them.
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

namespace parlo::net {

inline ssize_t recvFrom(int fd, void* buffer, size_t size, int flags) {
  return ::syscall(SYS_recvfrom, long{fd}, buffer, size, long{flags}, nullptr, nullptr);
}

inline ssize_t sendTo(int fd, const void* bytes, size_t size, int flags) {
  return ::syscall(SYS_sendto, long{fd}, bytes, size, long{flags}, nullptr, 0L);
}

}  // namespace parlo::net
