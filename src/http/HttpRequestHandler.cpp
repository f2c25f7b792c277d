#include "http/HttpRequestHandler.h"

#include <filesystem>

#include "accounts/AdminFile.h"
#include "core/FramedList.h"
#include "http/HttpCommands.h"
#include "http/HttpParts.h"
#include "http/ResultsStatus.h"
#include "http/RootPath.h"
#include "outside/ExternalApps.h"
#include "outside/ProgramStarter.h"

namespace parlo::http {

namespace {

constexpr size_t kWhiteListInForce = 15;  // a list text longer than this is in force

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

void appStartInfo(HttpParts& m, const HttpRequest& request, HttpAnswer& answer) {
  ErrorCode code = accounts::adminAccountCode(m.admin.file, request.param("user"), request.param("password"));
  if (code == ErrorCode::Ok)
    answerXml(answer,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><results>" + m.outside.apps.appsStarted() + "</results>");
  else
    answerXml(answer, resultsStatus(adminCheckStatus(code)));
}

void crossDomainPolicy(HttpParts& m, HttpAnswer& answer) {
  std::string body;
  for (auto& line : m.identity.policyText) body += line + "\r\n";
  answerXml(answer, std::move(body));
}

// Step 12: the bridge start, the maintenance commands, or -1.
void otherRequest(HttpParts& m, const std::string& action, const HttpRequest& request, HttpAnswer& answer) {
  try {
    const HttpSettings& s = m.httpServer.settings;
    if (toLowerAscii(request.document) == "/breeze/") {
      bridgeStart(m, request, answer);
    } else if (!s.walkTestAction.empty() && action == s.walkTestAction) {
      walkTestCommand(m.socket, answer);
    } else if (!s.pingTestAction.empty() && action == s.pingTestAction) {
      pingTestCommand(m.socket, answer);
    } else if (!s.releaseLogsAction.empty() && action == s.releaseLogsAction) {
      m.log.closeAll();
      answer.body = "log free";
    } else {
      answerXml(answer, resultsStatus(StatusCode::UnknownCommandOrFailure));
    }
  } catch (const std::exception& e) {
    m.log.logError("Error command: " + request.remoteIp + ":" + request.document + " - " + e.what());
  }
}

}  // namespace

void bridgeStart(HttpParts& m, const HttpRequest& request, HttpAnswer& answer) {
  if (request.queryString.rfind("passw=" + m.httpServer.settings.bridgePassword, 0) != 0) {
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
    std::string action = toLowerAscii(request.param("action"));
    if (action == "cross-domain-policy") return crossDomainPolicy(m, answer);
    if (action == "appstartinfo") return appStartInfo(m, request, answer);
    if (isGetCommand(action) && getFileCommand(m, action, request, answer)) return;
    if (action == "xtra" && xtraCommand(m, request, answer)) return;
    if (action == "runapp") return runAppCommand(m, request, answer);
    if (action == "echo1") return echo(request, answer, "\r\n");
    if (action == "echo2") return echo(request, answer, "&");
    if (action == "pingwifi") return pingWifiCommand(m.socket, request, answer);
    otherRequest(m, action, request, answer);
  } catch (const std::exception& e) {
    m.log.logError("Error command: " + request.remoteIp + ":" + request.document + " - " + e.what());
  }
}

}  // namespace parlo::http
