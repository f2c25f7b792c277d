/*
 * Builds the notice's XML text by appending to a single string, then wraps it once as a frame.
 */
#include "actions/DataNotice.h"

#include "socket/Send.h"
#include "xml/CompactWriter.h"
#include "xml/XmlEscape.h"

namespace parlo::socket {

net::Frame makeDataNotice(const char* action, const std::string& sentFrom, pugi::xml_node data,
                          const std::string& attributes) {
  std::string body = "<received action=\"";
  body += action;
  body += "\" sentFrom=\"";
  xml::appendEscaped(body, sentFrom);
  body += '"';
  // Appended directly after the closing quote, so it has to bring its own leading space.
  body += attributes;
  body += '>';
  xml::appendCompact(body, data);
  body += "</received>";
  return makeFrame(body);
}

}  // namespace parlo::socket
