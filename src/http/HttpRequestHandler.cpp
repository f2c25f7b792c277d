#include "http/HttpRequestHandler.h"

#include <filesystem>

#include "core/FramedList.h"
#include "http/HttpCommands.h"
#include "http/HttpParts.h"
#include "http/ResultsStatus.h"
#include "http/RootPath.h"
#include "log/LogEscape.h"
#include "outside/ProgramStarter.h"

namespace parlo::http {

namespace {

constexpr size_t kWhiteListInForce = 15;  // a list text longer than this is in force

// The document and the failure text may carry what the client sent.
void logCommandError(HttpParts& m, const HttpRequest& request, const std::exception& e) {
  m.log.logError("Error command: " + request.remoteIp + ":" + log::escapeLogText(request.document) + " - " +
                 log::escapeLogText(e.what()));
}

void answerXml(HttpAnswer& answer, std::string body) {
  answer.contentType = "text/xml";
  answer.body = std::move(body);
}

// echo1 / echo2: every parameter as name=value, joined by `separator`.
void echo(const HttpRequest& request, HttpAnswer& answer, const char* separator) {
  std::string body;
  for (size_t i = 0; i < request.params.size(); ++i) {
    if (i) body += separator;
    body += request.params[i].first + "=" + request.params[i].second;
  }
  answer.contentType = "text/plain";
  answer.body = std::move(body);
}

void crossDomainPolicy(HttpParts& m, HttpAnswer& answer) {
  answerXml(answer, m.identity.policy.text());
}

// What a request asks of the file server, by its action (the later steps
// also by its document and the configured maintenance actions).
enum class Command {
  CrossDomainPolicy,
  AppStartInfo,
  GetFile,
  Xtra,
  RunApp,
  Echo1,
  Echo2,
  PingWifi,
  // The later steps, which a get or xtra command that failed goes on to as well.
  BridgeStart,
  WalkTest,
  PingTest,
  ReleaseLogs,
  Unknown,
};

Command laterCommandOf(const HttpSettings& s, const std::string& action, const HttpRequest& request) {
  if (toLowerAscii(request.document) == "/breeze/") return Command::BridgeStart;
  if (!s.walkTestAction.empty() && action == s.walkTestAction) return Command::WalkTest;
  if (!s.pingTestAction.empty() && action == s.pingTestAction) return Command::PingTest;
  if (!s.releaseLogsAction.empty() && action == s.releaseLogsAction) return Command::ReleaseLogs;
  return Command::Unknown;
}

// `action`: the request's action in lower case.
Command commandOf(const HttpSettings& s, const std::string& action, const HttpRequest& request) {
  if (action == "cross-domain-policy") return Command::CrossDomainPolicy;
  if (action == "appstartinfo") return Command::AppStartInfo;
  if (isGetCommand(action)) return Command::GetFile;
  if (action == "xtra") return Command::Xtra;
  if (action == "runapp") return Command::RunApp;
  if (action == "echo1") return Command::Echo1;
  if (action == "echo2") return Command::Echo2;
  // Switched off, pingwifi goes on as an unknown action does.
  if (action == "pingwifi" && s.pingWifi) return Command::PingWifi;
  return laterCommandOf(s, action, request);
}

// A plug-in call, a program start, the socket server's connections walked
// under their lock (with leave notices), the log files closed: these may
// block. The others work in memory or look up a local file.
bool commandMayBlock(Command command) {
  switch (command) {
    case Command::Xtra:
    case Command::RunApp:
    case Command::PingWifi:
    case Command::BridgeStart:
    case Command::WalkTest:
    case Command::PingTest:
    case Command::ReleaseLogs: return true;
    case Command::CrossDomainPolicy:
    case Command::AppStartInfo:
    case Command::GetFile:
    case Command::Echo1:
    case Command::Echo2:
    case Command::Unknown: return false;
  }
  return true;
}

// The later steps: the bridge start, the maintenance commands, or -1.
void laterStep(HttpParts& m, const HttpSettings& settings, Command command, const HttpRequest& request,
               HttpAnswer& answer) {
  try {
    switch (command) {
      case Command::BridgeStart: return bridgeStart(m, settings, request, answer);
      case Command::WalkTest: return walkTestCommand(m.socket, answer);
      case Command::PingTest: return pingTestCommand(m.socket, answer);
      case Command::ReleaseLogs:
        m.log.closeAll();
        answer.body = "log free";
        return;
      default: return answerXml(answer, resultsStatus(StatusCode::UnknownCommandOrFailure));
    }
  } catch (const std::exception& e) {
    logCommandError(m, request, e);
  }
}

}  // namespace

void bridgeStart(HttpParts& m, const HttpSettings& settings, const HttpRequest& request, HttpAnswer& answer) {
  if (request.queryString.rfind("passw=" + settings.bridgePassword, 0) != 0) {
    answer.body = "status=2";
    return;
  }
  std::string program = m.identity.homePath("parloBridge");
  std::error_code ec;
  if (!std::filesystem::exists(program, ec)) {
    answer.body = "status=1";
    return;
  }
  // A failed start is swallowed and leaves the body empty.
  if (outside::startProgram(program) == 0) answer.body = "status=0";
}

void handleHttpRequest(HttpParts& m, const HttpRequest& request, HttpAnswer& answer) {
  try {
    const std::string& ip = request.remoteIp;
    if (m.texts.contains(&SharedTexts::blackList, "#" + ip + "#")) {
      m.log.logServer("Http disconnect black-list: " + ip);
      return answerXml(answer, resultsStatus(StatusCode::BlackListed));
    }
    std::string whiteList = m.texts.get(&SharedTexts::whiteList);
    if (whiteList.size() > kWhiteListInForce && !inFramedList(whiteList, ip)) {
      m.log.logServer("Http disconnect white-list: " + ip);
      return answerXml(answer, resultsStatus(StatusCode::NotOnWhiteList));
    }
    // Taken once: the request keeps these settings to its end, whatever a
    // reload puts in force meanwhile.
    const std::shared_ptr<const HttpSettings> taken = m.httpServer.settings();
    const HttpSettings& settings = *taken;
    std::string action = toLowerAscii(request.param("action"));
    switch (Command command = commandOf(settings, action, request)) {
      case Command::CrossDomainPolicy: return crossDomainPolicy(m, answer);
      case Command::AppStartInfo: return appStartInfoCommand(m, request, answer);
      case Command::GetFile:
        if (getFileCommand(m, settings, action, request, answer)) return;
        break;
      case Command::Xtra:
        if (xtraCommand(m, request, answer)) return;
        break;
      case Command::RunApp: return runAppCommand(m, settings, request, answer);
      case Command::Echo1: return echo(request, answer, "\r\n");
      case Command::Echo2: return echo(request, answer, "&");
      case Command::PingWifi: return pingWifiCommand(m.socket, request, answer);
      default: return laterStep(m, settings, command, request, answer);
    }
    laterStep(m, settings, laterCommandOf(settings, action, request), request, answer);
  } catch (const std::exception& e) {
    logCommandError(m, request, e);
  }
}

bool httpRequestMayBlock(const HttpSettings& settings, const HttpRequest& request) {
  std::string action = toLowerAscii(request.param("action"));
  Command command = commandOf(settings, action, request);
  if (commandMayBlock(command)) return true;
  // A get command that fails goes on to the later steps.
  return command == Command::GetFile && commandMayBlock(laterCommandOf(settings, action, request));
}

}  // namespace parlo::http
