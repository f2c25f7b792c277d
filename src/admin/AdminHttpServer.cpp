#include "admin/AdminHttpServer.h"

#include <chrono>

#include "accounts/AdminFile.h"
#include "admin/AdminCommands.h"
#include "admin/AdminPage.h"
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
}  // namespace

AdminHttpServer::AdminHttpServer(socket::SocketParts& m)
    : m_(m),
      listener_(std::make_unique<http::HttpListener>(
          "Web Parlo admin", [this](const http::HttpRequest& rq, http::HttpAnswer& a) { handle(rq, a); },
          nullptr, nullptr)) {}

AdminHttpServer::~AdminHttpServer() { stop(); }

bool AdminHttpServer::active() const { return listener_->active(); }

std::vector<uint16_t> AdminHttpServer::boundPorts() const { return listener_->boundPorts(); }

void AdminHttpServer::startAdminServer() {
  const accounts::AdminFile& file = m_.admin.file;
  if (!file.adminFileLoaded) return;
  std::string addressText = localAddressText();
  if (addressText.size() < kShortestAddressText) return;
  try {
    EndpointChoice choice = chooseEndpoints(
        file.adminEndpoints, addressText, [&](const std::string& ip) { m_.log.logError("Admin http problem IP: " + ip); });
    if (!choice.endpoints.empty()) listener_->activate(choice.endpoints);
    if (listener_->active()) m_.log.writeEventLog("Start http admin server");
  } catch (const std::exception& e) {
    // The server stays stopped.
    m_.log.logError(std::string("Start http admin server: ") + e.what());
  } catch (...) {
  }
  if (!sweepTimer_) sweepTimer_ = m_.loop.startTimer(std::chrono::seconds(1), [this] { sessions_.sweep(); });
}

void AdminHttpServer::stop() {
  if (sweepTimer_) m_.loop.stopTimer(sweepTimer_);
  sweepTimer_ = 0;
  listener_->deactivate();
}

void AdminHttpServer::handle(const http::HttpRequest& request, http::HttpAnswer& answer) {
  if (!accounts::adminWhiteListAdmits(m_.admin.file, request.remoteIp)) {
    m_.log.logServer("Http disconnect white-list admin: " + request.remoteIp);
    answer.contentType = "text/xml";
    answer.body = http::resultsStatus(http::StatusCode::NotOnWhiteList);
    return;
  }
  std::string document = http::toLowerAscii(request.document);
  if (document == "/metrics") return metricsRequest(m_, request, answer);
  std::optional<AdminSessions::Session> session =
      sessions_.use(AdminSessions::cookieId(request.header("Cookie")), request.remoteIp);
  if (session && session->started) answer.headers.emplace_back("Set-Cookie", AdminSessions::cookieHeader(session->id));
  if ((document == "/ui/" || document == "/ui") && request.param("action").empty()) return adminPage(answer);
  httpAdminServerCommandGet(m_, sessions_, session, request, answer);
}

}  // namespace parlo::admin
