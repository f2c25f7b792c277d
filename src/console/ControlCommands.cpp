/*
 * Maps a command word from a later start to an action on the console window. The listener queues a
 * call on the window's thread, where the word is matched; a word other than "show" or "quit" is
 * ignored.
 */
#include "console/ControlCommands.h"

#include "app/ParloModule.h"
#include "app/SingleInstance.h"
#include "console/ConsoleWindow.h"

namespace parlo::console {

void handleControlCommand(ConsoleWindow& window, const std::string& command) {
  if (command == "show") {
    window.showAndBringToFront();
    window.backend().module().log.logServer("Show: another start was refused");
  } else if (command == "quit") {
    window.exitProgram();
  }
}

void listenForControlCommands(app::SingleInstance& instance, ConsoleWindow& window) {
  instance.listen([&window](const std::string& command) {
    // The command is captured by copy because the queued call runs after this callback may have
    // returned.
    QMetaObject::invokeMethod(&window, [&window, command] { handleControlCommand(window, command); },
                              Qt::QueuedConnection);
  });
}

}  // namespace parlo::console
