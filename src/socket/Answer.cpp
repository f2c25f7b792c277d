#include "socket/Answer.h"

#include "xml/XmlEscape.h"

namespace parlo::socket {

namespace {
using xml::appendAttribute;

std::string openData(MessageAttributes attributes) {
  std::string out = "<data";
  for (const auto& [name, value] : attributes) appendAttribute(out, name, value);
  return out;
}

std::string dataElement(MessageAttributes attributes, std::string_view innerXml) {
  return openData(attributes).append(">").append(innerXml).append("</data>");
}

std::string shortDataElement(MessageAttributes attributes, bool spaceBeforeSlash) {
  return openData(attributes).append(spaceBeforeSlash ? " />" : "/>");
}

// What closeElement adds to the start: "/>", or ">", the content, "</{tag}>".
size_t closingSize(std::string_view tag, const std::optional<std::string>& content) {
  return content ? content->size() + tag.size() + 4 : 2;
}

// `start` holds "<{tag}" and the attributes: the element closed as empty
// ("/>") without content, or with its content and end tag.
std::string closeElement(std::string start, std::string_view tag, const std::optional<std::string>& content) {
  start.reserve(start.size() + closingSize(tag, content));
  if (!content) return start.append("/>");
  return start.append(">").append(*content).append("</").append(tag).append(">");
}

// Room for a start tag's name and the attributes usually added to it, so
// that building a message allocates once.
constexpr size_t kStartTagRoom = 96;
}  // namespace

Answer& Answer::attribute(std::string_view name, std::string_view value) {
  appendAttribute(extra_, name, value);
  return *this;
}

Answer& Answer::data(Attributes attributes, std::string_view innerXml) {
  content_ = dataElement(attributes, innerXml);
  return *this;
}

Answer& Answer::shortData(Attributes attributes, bool spaceBeforeSlash) {
  content_ = shortDataElement(attributes, spaceBeforeSlash);
  return *this;
}

Answer& Answer::content(std::string innerXml) {
  content_ = std::move(innerXml);
  return *this;
}

std::string Answer::text() const {
  std::string out;
  out.reserve(kStartTagRoom + action_.size() + extra_.size() + (sid_ ? sid_->size() : 0) +
              closingSize("response", content_));
  out = "<response";
  if (!action_.empty()) appendAttribute(out, "action", action_);
  out += extra_;
  if (code_) appendAttribute(out, "errorCode", wireText(*code_));
  if (sid_) appendAttribute(out, "sid", *sid_);
  return closeElement(std::move(out), "response", content_);
}

Notice::Notice(std::string_view action) {
  start_.reserve(kStartTagRoom + action.size());
  start_ = "<received";
  appendAttribute(start_, "action", action);
}

Notice& Notice::attribute(std::string_view name, std::string_view value) {
  appendAttribute(start_, name, value);
  return *this;
}

Notice& Notice::data(Attributes attributes, std::string_view innerXml) {
  content_ = dataElement(attributes, innerXml);
  return *this;
}

Notice& Notice::shortData(Attributes attributes) {
  content_ = shortDataElement(attributes, false);
  return *this;
}

Notice& Notice::content(std::string innerXml) {
  content_ = std::move(innerXml);
  return *this;
}

Notice& Notice::textContent(std::string_view text) {
  content_ = xml::escape(text);
  return *this;
}

std::string Notice::text() const {
  std::string out;
  out.reserve(start_.size() + closingSize("received", content_));
  out = start_;
  return closeElement(std::move(out), "received", content_);
}

std::string disconnectNotice(DisconnectReason reason) {
  return Notice("disconnect").attribute("code", wireText(reason)).sentFrom("server").text();
}

}  // namespace parlo::socket
