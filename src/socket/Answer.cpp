#include "socket/Answer.h"

#include "xml/XmlEscape.h"

namespace parlo::socket {

namespace {
void appendAttribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  xml::appendEscaped(out, value);
  out += '"';
}
}  // namespace

Answer& Answer::attribute(std::string_view name, std::string_view value) {
  appendAttribute(extra_, name, value);
  return *this;
}

void Answer::openData(Attributes attributes) {
  content_.emplace("<data");
  for (const auto& [name, value] : attributes) appendAttribute(*content_, name, value);
}

Answer& Answer::data(Attributes attributes, std::string_view innerXml) {
  openData(attributes);
  content_->append(">").append(innerXml).append("</data>");
  return *this;
}

Answer& Answer::shortData(Attributes attributes, bool spaceBeforeSlash) {
  openData(attributes);
  content_->append(spaceBeforeSlash ? " />" : "/>");
  return *this;
}

Answer& Answer::content(std::string innerXml) {
  content_ = std::move(innerXml);
  return *this;
}

std::string Answer::text() const {
  std::string out = "<response";
  if (!action_.empty()) appendAttribute(out, "action", action_);
  out += extra_;
  if (code_) appendAttribute(out, "errorCode", wireText(*code_));
  if (sid_) appendAttribute(out, "sid", *sid_);
  if (!content_) return out += "/>";
  out += '>';
  out += *content_;
  out += "</response>";
  return out;
}

std::string disconnectNotice(DisconnectReason reason) {
  std::string out = "<received action=\"disconnect\"";
  appendAttribute(out, "code", wireText(reason));
  out += " sentFrom=\"server\"/>";
  return out;
}

}  // namespace parlo::socket
