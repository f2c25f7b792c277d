#pragma once
// The status document both HTTP servers answer with (content type text/xml).
#include <cstdint>
#include <string>

namespace parlo::http {

inline std::string resultsStatus(int32_t code) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><results><status errorCode=\"" + std::to_string(code) +
         "\"/></results>";
}

}  // namespace parlo::http
