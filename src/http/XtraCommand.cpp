// The xtra command: a function of an HTTP plug-in.
#include "ParloXtra.h"
#include "actions/XtraLoader.h"
#include "core/FramedList.h"
#include "http/HttpCommands.h"
#include "http/HttpParts.h"
#include "http/ResultsStatus.h"
#include "http/RootPath.h"
#include "log/LogEscape.h"

namespace parlo::http {

namespace {

// Plug-in functions return plain C strings; a null one becomes an empty string, since std::string
// must not be built from null.
std::string copyText(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

// Returns true whenever answer has been filled, be it with a status document or the plug-in's own
// output. It returns false only when an exception was caught.
bool xtraCommand(HttpParts& m, const HttpRequest& request, HttpAnswer& answer) {
  auto status = [&](StatusCode code) {
    answer.contentType = "text/xml";
    answer.body = resultsStatus(code);
    return true;
  };
  try {
    std::string name = toLowerAscii(request.param("name"));
    // The name is looked up in upper case between its frame marks, so "Chat" is sought as
    // "#CHAT#", while the registry below is compared with "chat".
    if (!m.texts.contains(&SharedTexts::httpXtraNames, "#" + toUpperAscii(name) + "#"))
      return status(StatusCode::XtraNotConfigured);
    // The list is refilled only while the HTTP server is stopped, so it
    // stays as it is while requests run.
    TXtra* record = nullptr;
    for (auto& x : m.registries.httpXtras) {
      if (x->name == name) {
        record = x.get();
        break;
      }
    }
    if (!record) return status(StatusCode::XtraNotFound);
    xtra::XtraLease lease;
    if (xtra::loadXtra(*record, m.identity.homePath("xtras"), PARLO_XTRA_HTTP_INIT, lease) != xtra::LoadResult::Loaded)
      return status(StatusCode::XtraNotFound);
    auto format = reinterpret_cast<ParloHttpXtraFormat>(lease.entry(PARLO_XTRA_HTTP_FORMAT));
    // Checked before the function, so a plug-in lacking both entries answers XtraNoFormat.
    if (!format) return status(StatusCode::XtraNoFormat);
    std::string fn = request.param("function");
    auto function = reinterpret_cast<ParloHttpXtraFunction>(lease.entry(fn.c_str()));
    if (fn.empty() || !function) return status(StatusCode::XtraNoSuchFunction);
    std::string user = request.param("user"), password = request.param("password"), param = request.param("param");
    // The result is copied while the lease still holds the plug-in; both calls into it must come
    // before the release.
    std::string result = copyText(function(request.remoteIp.c_str(), request.localPort, user.c_str(), password.c_str(),
                                           param.c_str()));
    std::string type = copyText(format(fn.c_str()));
    lease.release();
    // The answer is touched only after both calls have returned, so an exception from them leaves
    // it as it was.
    answer.contentType = type;
    answer.body = std::move(result);
    return true;
  } catch (const std::exception& e) {
    m.log.logError("http server xtra : " + log::escapeLogText(e.what()));
    return false;
  }
}

}  // namespace parlo::http
