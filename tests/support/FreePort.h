#pragma once
// A loopback port for a test's own listener or program.
#include <cstdint>

namespace parlo::test {

// A TCP port on 127.0.0.1 that nothing listens on right now (whoever uses it
// binds it a moment later). Throws when none can be had.
uint16_t freeLoopbackPort();

}  // namespace parlo::test
