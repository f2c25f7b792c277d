// httphello: a sample HTTP plug-in with one function.
//
//   hello   <hello user=".." from=".." port="..">{param, escaped}</hello>, as text/xml
//
// It has no socket entry: registered as a socket plug-in it does not load.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "ParloXtra.h"

namespace {

constexpr size_t kResultCapacity = 16 * 1024;
thread_local char resultBuffer[kResultCapacity];

const char* give(std::string_view text) {
  if (text.size() >= kResultCapacity) text = "<error>result too long</error>";
  std::memcpy(resultBuffer, text.data(), text.size());
  resultBuffer[text.size()] = '\0';
  return resultBuffer;
}

void appendEscaped(std::string& out, const char* value) {
  for (; value && *value; ++value) {
    switch (*value) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += *value;
    }
  }
}

}  // namespace

PARLO_XTRA_EXPORT const char* iniHttpXtra(uint32_t) {
  parloXtraAcceptance("httphello", resultBuffer, sizeof resultBuffer);
  return resultBuffer;
}

PARLO_XTRA_EXPORT const char* httpFormat(const char* functionName) {
  return functionName && std::strcmp(functionName, "hello") == 0 ? "text/xml" : "text/plain";
}

// The password is never echoed.
PARLO_XTRA_EXPORT const char* hello(const char* remoteIp, int32_t localPort, const char* user, const char*,
                                    const char* param) {
  std::string out = "<hello user=\"";
  appendEscaped(out, user);
  out += "\" from=\"";
  appendEscaped(out, remoteIp);
  char port[16];
  std::snprintf(port, sizeof port, "%d", static_cast<int>(localPort));
  out += "\" port=\"";
  out += port;
  out += "\">";
  appendEscaped(out, param);
  out += "</hello>";
  return give(out);
}
