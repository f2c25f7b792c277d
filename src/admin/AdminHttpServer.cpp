#include "admin/AdminHttpServer.h"

#include <chrono>

#include "accounts/AdminFile.h"
#include "admin/AdminCommands.h"
#include "admin/AdminPage.h"
#include "admin/RequestOrigin.h"
#include "socket/SocketParts.h"
#include "admin/Metrics.h"
#include "core/EndpointChoice.h"
#include "core/Platform.h"
#include "http/HttpListener.h"
#include "http/ResultsStatus.h"
#include "http/RootPath.h"

namespace parlo::admin {

namespace {
// A host address text shorter than this means the host has no address.
constexpr size_t kShortestAddressText = 8;
// Refusals at accept logged at most this often; the rest are counted.
constexpr size_t kRefusalLinesPerWindow = 10;
constexpr std::chrono::seconds kRefusalLineWindow{10};
}  // namespace

namespace {

void healthRequest(const ServerControl& control, http::HttpAnswer& answer) {
  std::string problem = control.unhealthyReason();
  answer.contentType = "text/plain; charset=utf-8";
  answer.headers.emplace_back("Cache-Control", "no-store");
  answer.status = problem.empty() ? 200 : 503;
  answer.body = problem.empty() ? "ok\n" : problem + "\n";
}

}  // namespace

AdminHttpServer::AdminHttpServer(socket::SocketParts& m)
    : m_(m),
      refusalLines_(kRefusalLinesPerWindow, kRefusalLineWindow),
      listener_(std::make_unique<http::HttpListener>(
          "Web Parlo admin", [this](const http::HttpRequest& rq, http::HttpAnswer& a) { handle(rq, a); },
          nullptr, nullptr, nullptr, [this](const std::string& ip) { return admits(ip); })) {}

AdminHttpServer::~AdminHttpServer() { stop(); }

bool AdminHttpServer::active() const { return listener_->active(); }

std::vector<uint16_t> AdminHttpServer::boundPorts() const { return listener_->boundPorts(); }

void AdminHttpServer::startAdminServer() {
  const std::shared_ptr<const accounts::AdminFile> held = m_.admin.file();
  const accounts::AdminFile& file = *held;
  if (!file.adminFileLoaded) return;
  std::string addressText = localAddressText();
  if (addressText.size() < kShortestAddressText) return;
  try {
    EndpointChoice choice = chooseEndpoints(
        file.adminEndpoints, addressText, [&](const std::string& ip) { m_.log.logError("Admin http problem IP: " + ip); });
    if (!choice.endpoints.empty()) listener_->activate(choice.endpoints);
    if (listener_->active()) m_.log.writeEventLog("Start http admin server");
  } catch (...) {
    // The server stays stopped.
  }
  if (!sweepTimer_) sweepTimer_ = m_.loop.startTimer(std::chrono::seconds(1), [this] { sessions_.sweep(); });
}

void AdminHttpServer::stop() {
  if (sweepTimer_) m_.loop.stopTimer(sweepTimer_);
  sweepTimer_ = 0;
  listener_->deactivate();
}

bool AdminHttpServer::admits(const std::string& remoteIp) {
  if (accounts::adminWhiteListAdmits(*m_.admin.file(), remoteIp)) return true;
  size_t heldBack = 0;
  if (refusalLines_.allow(http::LineRateLimit::Clock::now(), heldBack)) {
    if (heldBack > 0)
      m_.log.logServer("Http disconnect white-list admin: " + std::to_string(heldBack) + " more refusals not logged");
    m_.log.logServer("Http disconnect white-list admin: " + remoteIp);
  }
  return false;
}

void AdminHttpServer::handle(const http::HttpRequest& request, http::HttpAnswer& answer) {
  // The health check needs no login (the white list, checked at accept,
  // applies to it as to every path): it tells only whether the server serves.
  if (request.document == "/healthz") return healthRequest(m_.control, answer);
  if (!accounts::adminWhiteListAdmits(*m_.admin.file(), request.remoteIp)) {
    m_.log.logServer("Http disconnect white-list admin: " + request.remoteIp);
    answer.contentType = "text/xml";
    answer.body = http::resultsStatus(http::StatusCode::NotOnWhiteList);
    return;
  }
  std::string document = http::toLowerAscii(request.document);
  if (document == "/metrics") return metricsRequest(m_, request, answer);
  // The icon a browser asks for beside every answer it shows: not found, and
  // no session, whose cookie would replace the one the browser holds.
  if (document == "/favicon.ico") {
    answer.status = 404;
    answer.contentType = "text/plain; charset=utf-8";
    answer.body = "not found\n";
    return;
  }
  std::optional<AdminSessions::Session> session =
      sessions_.use(AdminSessions::cookieId(request.header("Cookie")), request.remoteIp);
  // A request another origin sent (a link or a form elsewhere) gets no
  // cookie: it must not replace the browser's logged-in session.
  if (session && session->started && !foreignSource(request, m_.admin.file()->allowedOrigins))
    answer.headers.emplace_back("Set-Cookie", AdminSessions::cookieHeader(session->id));
  if ((document == "/ui/" || document == "/ui") && request.param("action").empty()) return adminPage(answer);
  httpAdminServerCommandGet(m_, sessions_, session, request, answer);
}

}  // namespace parlo::admin
