#include "core/DescriptorTable.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace parlo {

void reserveDescriptorTable(size_t most) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) limit.rlim_cur = most;
  const size_t room = std::min<size_t>(most, limit.rlim_cur);
  if (room < 2) return;
  // A descriptor at the highest number the room allows grows the table to
  // hold it; closing it leaves the table as large.
  int high = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, static_cast<int>(room - 1));
  if (high >= 0) ::close(high);
}

}  // namespace parlo
