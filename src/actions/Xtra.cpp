// The xtra action: calls a function of a socket plug-in.
#include "ParloXtra.h"
#include "actions/Actions.h"
#include "actions/XtraLoader.h"
#include "core/FramedList.h"
#include "log/LogEscape.h"
#include "registry/RegistryLocks.h"
#include "socket/SocketParts.h"
#include "xml/CompactWriter.h"

namespace parlo::socket {

namespace {

// XtraNotInDomain when the sender's domain does not list the plug-in (exact
// case); a sender whose domain is not registered (an administrator) passes.
ErrorCode checkDomainLists(SocketParts& m, const std::string& domainName, const std::string& name) {
  RegistryReadLock lock(m.registries);
  for (auto& d : m.registries.domains) {
    bool found = d.name == domainName;
    if (found) return inFramedList(d.xtras, name) ? ErrorCode::Ok : ErrorCode::XtraNotInDomain;
  }
  return ErrorCode::Ok;
}

// The registered plug-in of exactly this name, or none. The list changes only
// while the socket server is stopped.
TXtra* findSocketXtra(SocketParts& m, const std::string& name) {
  for (auto& x : m.registries.socketXtras) {
    bool found = x->name == name;
    if (found) return x.get();
  }
  return nullptr;
}

}  // namespace

std::optional<Answer> actionXtra(ActionRequest& r) {
  SocketParts& m = r.m;
  ErrorCode code = ErrorCode::Ok;
  std::string name, function, param, result;
  pugi::xml_node data = r.element.child("data");
  if (!data) {
    code = ErrorCode::Malformed;
  } else {
    name = data.attribute("name").value();
    function = data.attribute("function").value();
    if (pugi::xml_node first = data.first_child()) param = xml::compact(first);
  }
  if (code == ErrorCode::Ok && !m.texts.contains(&SharedTexts::socketXtraNames, "#" + toUpperAscii(name) + "#"))
    code = ErrorCode::XtraUnknown;
  if (code == ErrorCode::Ok) code = checkDomainLists(m, r.sender.domainName, name);

  xtra::XtraLease lease;
  if (code == ErrorCode::Ok) {
    TXtra* record = findSocketXtra(m, name);
    xtra::LoadResult loaded = xtra::LoadResult::Missing;
    if (record) loaded = xtra::loadXtra(*record, m.identity.homePath("xtras"), PARLO_XTRA_SOCKET_INIT, lease);
    if (loaded == xtra::LoadResult::Missing) code = ErrorCode::XtraNotLoaded;
    if (loaded == xtra::LoadResult::Refused) code = ErrorCode::XtraRefused;
  }
  bool failed = false;
  std::string failure;
  if (code == ErrorCode::Ok) {
    auto call = reinterpret_cast<ParloSocketXtraFunction>(lease.entry(function.c_str()));
    if (!call) {
      code = ErrorCode::XtraNoSuchFunction;
    } else {
      try {
        const char* text = call(r.sender.peerIp.c_str(), r.sender.localPort, r.sender.nickName.c_str(),
                                r.sender.room.c_str(), r.sender.domainName.c_str(), param.c_str());
        result = text ? text : "";
      } catch (const std::exception& e) {
        failed = true;
        failure = e.what();
      } catch (...) {
        failed = true;
        failure = "the plug-in function failed";
      }
    }
  }
  // The library may be unloaded from here on; logging waits for the main
  // thread, which may be the one unloading.
  lease.release();
  if (failed) {
    m.log.logError("actionXtra: " + log::escapeLogText(failure));
    result.clear();
  }
  if (code != ErrorCode::Ok) result.clear();
  return r.answer(code).data({{"name", name}, {"function", function}}, result);
}

}  // namespace parlo::socket
