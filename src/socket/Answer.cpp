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

// What appendClosing adds to the start tag: "/>", or ">", the content, "</{tag}>".
size_t closingSize(std::string_view tag, const std::optional<std::string>& content) {
  return content ? content->size() + tag.size() + 4 : 2;
}

// Closes an element whose start tag ("<{tag}" and the attributes) `out`
// ends in: as empty ("/>") without content, or with its content and end tag.
void appendClosing(std::string& out, std::string_view tag, const std::optional<std::string>& content) {
  if (!content) {
    out.append("/>");
    return;
  }
  out.append(">").append(*content).append("</").append(tag).append(">");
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

size_t Answer::sizeHint() const {
  return kStartTagRoom + action_.size() + extra_.size() + (sid_ ? sid_->size() : 0) +
         closingSize("response", content_);
}

void Answer::appendTo(std::string& out) const {
  out.append("<response");
  if (!action_.empty()) appendAttribute(out, "action", action_);
  out += extra_;
  if (code_) appendAttribute(out, "errorCode", wireText(*code_));
  if (sid_) appendAttribute(out, "sid", *sid_);
  appendClosing(out, "response", content_);
}

std::string Answer::text() const {
  std::string out;
  out.reserve(sizeHint());
  appendTo(out);
  return out;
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

size_t Notice::size() const { return start_.size() + closingSize("received", content_); }

void Notice::appendTo(std::string& out) const {
  out.append(start_);
  appendClosing(out, "received", content_);
}

std::string Notice::text() const {
  std::string out;
  out.reserve(size());
  appendTo(out);
  return out;
}

std::string disconnectNotice(DisconnectReason reason) {
  return Notice("disconnect").attribute("code", wireText(reason)).sentFrom("server").text();
}

}  // namespace parlo::socket
