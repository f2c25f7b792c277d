#pragma once
// Starting an outside program (companion programs, runapp, the bridge). The
// one way the server starts programs:
// - posix_spawn of the program itself, no shell; the arguments as given;
// - its own process group, so a Ctrl-C meant for the server does not reach it;
// - default signal dispositions and an empty signal mask (the server blocks
//   and ignores some signals; a started program must not inherit that);
// - no descriptor of the server beyond 0, 1 and 2 (listening and client
//   sockets, log files): everything from 3 up is closed in the child;
// - not waited for, but reaped when it ends, so no zombie remains.
// Thread safe.
#include <string>
#include <vector>

namespace parlo::outside {

// Starts `program` with `args` (not including the program itself as argv[0],
// which is added). Returns 0 when the program runs, else the errno of the
// failed start (ENOENT for a missing program, EACCES for one that is not
// executable).
int startProgram(const std::string& program, const std::vector<std::string>& args = {});

}  // namespace parlo::outside
