#pragma once
// Commands from later starts of the program, over the one-copy control
// socket: "show" brings the console to the front and notes the refused start
// in the log (as parlo-basic does); "quit" closes it as Exit does.
#include <string>

namespace parlo::app {
class SingleInstance;
}

namespace parlo::console {

class ConsoleWindow;

// Qt thread.
void handleControlCommand(ConsoleWindow& window, const std::string& command);
// Serves the control socket; each command is handed to the window's thread.
// Call instance.stopListening() before the window goes.
void listenForControlCommands(app::SingleInstance& instance, ConsoleWindow& window);

}  // namespace parlo::console
