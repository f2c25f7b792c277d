/*
 * Answers the console's questions by forwarding them to the ParloModule it was given, and keeps no
 * state of its own. Each call reads the module afresh, so a changed setting shows at the next
 * question.
 */
#include "console/ConsoleBackend.h"

#include <filesystem>

#include "core/ParloModule.h"
#include "core/ServerTexts.h"

namespace parlo::console {

void ConsoleBackend::startSocketServer() { m_.startSocketServer(); }
void ConsoleBackend::stopSocketServer() { m_.stopSocketServer(); }
bool ConsoleBackend::acceptingConnections() const { return m_.acceptingConnections; }
bool ConsoleBackend::socketEndpointsConfigured() const { return m_.socketSettings.socketEndpointsConfigured; }

bool ConsoleBackend::httpEndpointsConfigured() const {
  // Endpoints count as configured only when the HTTP server is available too.
  return httpServerAvailable() && m_.httpSettings.httpEndpointsConfigured;
}

void ConsoleBackend::showNewsNow() { m_.logServer("News: not available in this build"); }

bool ConsoleBackend::newsPluginPresent() const {
  std::error_code ec;
  // Looks for the file on each call; with the error_code overload a failed lookup gives false
  // instead of an exception.
  return std::filesystem::is_regular_file(m_.homePath("xtras/news.plv"), ec);
}

std::string ConsoleBackend::clientListText() { return parlo::clientListText(m_); }
std::vector<std::string> ConsoleBackend::serverInfoLines() { return parlo::serverInfoLines(m_); }
std::string ConsoleBackend::webSite() const { return m_.texts.get(&SharedTexts::webSite); }

}  // namespace parlo::console
