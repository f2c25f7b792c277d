// calc: a sample socket plug-in.
//
//   add, multiply  integer arithmetic on the attributes a and b of the
//                  parameter element: <args a="2" b="40"/> gives 42
//   whoami         the caller as the server passes it:
//                  <caller nickName=".." room=".." domain=".." ip=".." port=".."/>
//   echo           the parameter text as it arrived
//   initCount      how often iniSocketXtra has run since this library was loaded
//
// Results live in a per-thread buffer (the server copies them at once).
// Numbers are written with snprintf: std::to_string brings unique symbols of
// the C++ library that would keep this library from ever being unloaded.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "ParloXtra.h"

namespace {

constexpr size_t kResultCapacity = 16 * 1024;
thread_local char resultBuffer[kResultCapacity];
std::atomic<int> initCalls{0};

const char* give(std::string_view text) {
  if (text.size() >= kResultCapacity) text = "<error>result too long</error>";
  std::memcpy(resultBuffer, text.data(), text.size());
  resultBuffer[text.size()] = '\0';
  return resultBuffer;
}

void appendEscaped(std::string& out, std::string_view value) {
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

// The value of attribute `name` in the start tag of `element` (as the server
// writes it: name="value"), or false when it has none.
bool attribute(std::string_view element, std::string_view name, std::string& value) {
  std::string_view tag = element.substr(0, element.find('>'));
  for (size_t pos = tag.find(name); pos != std::string_view::npos; pos = tag.find(name, pos + 1)) {
    if (pos == 0 || (tag[pos - 1] != ' ' && tag[pos - 1] != '\t')) continue;
    size_t quote = pos + name.size();
    if (tag.substr(quote, 2) != "=\"") continue;
    size_t close = tag.find('"', quote + 2);
    if (close == std::string_view::npos) return false;
    value = tag.substr(quote + 2, close - quote - 2);
    return true;
  }
  return false;
}

bool integerAttribute(std::string_view element, std::string_view name, long long& out) {
  std::string text;
  if (!attribute(element, name, text) || text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  out = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

template <class Op>
const char* arithmetic(const char* param, Op op) {
  long long a = 0, b = 0, r = 0;
  if (!param || !integerAttribute(param, "a", a) || !integerAttribute(param, "b", b) || op(a, b, &r))
    return give("<error>bad arguments</error>");
  char text[32];
  std::snprintf(text, sizeof text, "%lld", r);
  return give(text);
}

std::string_view orEmpty(const char* text) { return text ? text : ""; }

}  // namespace

PARLO_XTRA_EXPORT const char* iniSocketXtra(uint32_t hostValue) {
  (void)hostValue;
  initCalls.fetch_add(1);
  parloXtraAcceptance("calc", resultBuffer, sizeof resultBuffer);
  return resultBuffer;
}

PARLO_XTRA_EXPORT const char* add(const char*, int32_t, const char*, const char*, const char*, const char* param) {
  return arithmetic(param, [](long long a, long long b, long long* r) { return __builtin_add_overflow(a, b, r); });
}

PARLO_XTRA_EXPORT const char* multiply(const char*, int32_t, const char*, const char*, const char*,
                                       const char* param) {
  return arithmetic(param, [](long long a, long long b, long long* r) { return __builtin_mul_overflow(a, b, r); });
}

PARLO_XTRA_EXPORT const char* whoami(const char* peerIp, int32_t localPort, const char* nickName, const char* room,
                                     const char* domainName, const char*) {
  std::string out = "<caller nickName=\"";
  appendEscaped(out, orEmpty(nickName));
  out += "\" room=\"";
  appendEscaped(out, orEmpty(room));
  out += "\" domain=\"";
  appendEscaped(out, orEmpty(domainName));
  out += "\" ip=\"";
  appendEscaped(out, orEmpty(peerIp));
  char port[16];
  std::snprintf(port, sizeof port, "%d", static_cast<int>(localPort));
  out += "\" port=\"";
  out += port;
  out += "\"/>";
  return give(out);
}

PARLO_XTRA_EXPORT const char* echo(const char*, int32_t, const char*, const char*, const char*, const char* param) {
  return give(orEmpty(param));
}

PARLO_XTRA_EXPORT const char* initCount(const char*, int32_t, const char*, const char*, const char*, const char*) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", initCalls.load());
  return give(text);
}
