#pragma once
// The commands of the servers' life cycle. Whoever asks for a start, stop,
// restart or reload (the console, a signal, the administration server, the restart timer, the
// end of the program) hands one of these to the life cycle, which runs them
// one at a time on the main loop, in the order they arrived.
#include <chrono>
#include <functional>

namespace parlo {

enum class ServerCommand {
  StartSocket,
  StopSocket,
  RestartSocket,  // a stop, a pause of 100 ms, a start
  StartHttp,
  StopHttp,
  RestartHttp,
  // Reads again what can change without dropping anyone (see the server
  // module's reload) and reopens the log files.
  Reload,
  // Stops everything within a bounded time, runs the stop-time programs and
  // ends the main loop's run. Drops the commands still waiting and any
  // armed restart.
  Quit,
};

// Called on the main loop when the command is over: `ran` is false when it
// was dropped (by a quit) before it ran or before it was complete.
using CommandDone = std::function<void(bool ran)>;

// The pause between the stop and the start of a restart.
inline constexpr std::chrono::milliseconds kRestartPause{100};

}  // namespace parlo
