/*
 * Parses a frame as XML and judges the first child of its root by action, sender, element name and
 * code; text that does not parse is no end notice.
 */
#include "cli/EndNotice.h"

#include <pugixml.hpp>

namespace parlo::cli {

EndNotice endNoticeOf(std::string_view frame) {
  pugi::xml_document doc;
  if (!doc.load_buffer(frame.data(), frame.size(), pugi::parse_default, pugi::encoding_utf8)) return EndNotice::none;
  // In pugixml a missing node or attribute reads as an empty string, so an empty root simply fails
  // the comparisons below.
  const pugi::xml_node message = doc.document_element().first_child();
  if (std::string_view(message.attribute("action").value()) != "disconnect" ||
      std::string_view(message.attribute("sentFrom").value()) != "server")
    return EndNotice::none;
  if (std::string_view(message.name()) == "response") return EndNotice::clean;
  if (std::string_view(message.name()) != "received") return EndNotice::none;
  std::string_view code = message.attribute("code").value();
  if (code == "1") return EndNotice::clean;
  if (code == "2" || code == "3") return EndNotice::refused;
  return EndNotice::none;
}

}  // namespace parlo::cli
