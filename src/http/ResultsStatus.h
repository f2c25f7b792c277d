#pragma once
// The status document both HTTP servers answer with (content type text/xml).
#include <string>

#include "http/StatusCodes.h"

namespace parlo::http {

inline std::string resultsStatus(StatusCode code) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><results><status errorCode=\"" + std::string(wireText(code)) +
         "\"/></results>";
}

}  // namespace parlo::http
