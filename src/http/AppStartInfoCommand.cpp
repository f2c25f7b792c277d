// appstartinfo: the companion programs started, for administrators. It is an
// administrator login like the others: it obeys the administration server's
// white list, and every try counts in the address's record of login attempts.
#include "accounts/AdminLogin.h"
#include "http/HttpCommands.h"
#include "http/HttpParts.h"
#include "http/ResultsStatus.h"
#include "outside/ExternalApps.h"

namespace parlo::http {

namespace {
constexpr accounts::AdminLoginLines kAppStartInfoLoginLines{"Login admin appstartinfo",
                                                            "Login admin appstartinfo refused", ""};
}  // namespace

void appStartInfoCommand(HttpParts& m, const HttpRequest& request, HttpAnswer& answer) {
  answer.contentType = "text/xml";
  if (!accounts::adminWhiteListAdmits(*m.admin.file(), request.remoteIp)) {
    m.log.logServer("Login admin appstartinfo white-list: " + request.remoteIp);
    answer.body = resultsStatus(StatusCode::NotOnWhiteList);
    return;
  }
  ErrorCode code = accounts::checkAdminLogin(m.admin, m.log, kAppStartInfoLoginLines, request.remoteIp,
                                             request.param("user"), request.param("password"));
  if (code != ErrorCode::Ok) {
    answer.body = resultsStatus(adminCheckStatus(code));
    return;
  }
  answer.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><results>" + m.outside.apps.appsStarted() + "</results>";
}

}  // namespace parlo::http
