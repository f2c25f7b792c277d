/*
 * Passes the console's questions and commands on to the module and its servers. The only state
 * kept here is the number of commands under way, raised in run and lowered by the command's
 * completion.
 */
#include "app/ConsoleBackend.h"

#include "app/ParloModule.h"
#include "outside/NewsReport.h"
#include "socket/ServerTexts.h"

namespace parlo::console {

void ConsoleBackend::run(ServerCommand command, std::function<void()> done) {
  // Counted before the hand-over, so a completion that runs inside submit cannot take the count
  // below zero.
  ++pending_;
  // The callback holds this, so the backend must outlive the command. Its argument is ignored,
  // since a dropped command is over as well.
  m_.submit(command, [this, done = std::move(done)](bool) {
    --pending_;
    if (done) done();
  });
}

bool ConsoleBackend::acceptingConnections() const { return m_.socketServer.acceptingConnections; }
bool ConsoleBackend::socketEndpointsConfigured() const { return m_.socketServer.settings.socketEndpointsConfigured; }

bool ConsoleBackend::httpServerActive() const { return m_.httpServerActive(); }
bool ConsoleBackend::httpEndpointsConfigured() const { return m_.httpServer.settings()->httpEndpointsConfigured; }

bool ConsoleBackend::adminServerActive() const { return m_.adminServerActive(); }

void ConsoleBackend::showNewsNow() { m_.news().showNewsNow(); }

bool ConsoleBackend::newsPluginPresent() const { return m_.news().newsPluginPresent(); }

std::string ConsoleBackend::clientListText() { return socket::clientListText(m_.socketParts()); }
std::vector<std::string> ConsoleBackend::serverInfoLines() { return socket::serverInfoLines(m_.socketParts()); }
std::string ConsoleBackend::webSite() const { return m_.texts.get(&SharedTexts::webSite); }

}  // namespace parlo::console
