#include "socket/Answer.h"

#include "xml/CompactWriter.h"
#include "xml/XmlEscape.h"

namespace parlo::socket {

namespace {
using xml::appendAttribute;

// Leaves the tag open, so that the callers can end it as a full or a short element.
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

// A compact element's room when a message reserves its own: most clients'
// data elements fit.
constexpr size_t kCompactElementRoom = 128;

// What appendClosing adds to the start tag: "/>", or ">", the content, the end tag.
size_t closingSize(std::string_view endTag, const InnerXml& content) {
  return content.empty() ? 2 : content.sizeHint() + endTag.size() + 1;
}

// Closes an element whose start tag ("<{tag}" and the attributes) `out`
// ends in: as empty ("/>") without content, or with its content and its end
// tag ("</{tag}>").
void appendClosing(std::string& out, std::string_view endTag, const InnerXml& content) {
  if (content.empty()) {
    out.append("/>");
    return;
  }
  out += '>';
  content.appendTo(out);
  out.append(endTag);
}

constexpr std::string_view kResponseEnd = "</response>";
constexpr std::string_view kReceivedEnd = "</received>";

// A message's body in a string of its own, its room reserved once.
template <class Message>
std::string writtenOut(const Message& message) {
  std::string out;
  out.reserve(message.sizeHint());
  message.appendTo(out);
  return out;
}

// Room for a start tag's name and the attributes usually added to it, so
// that building a message allocates once.
constexpr size_t kStartTagRoom = 96;
}  // namespace

size_t InnerXml::sizeHint() const { return text_ ? text_->size() : kCompactElementRoom; }

void InnerXml::appendTo(std::string& out) const {
  if (text_)
    out.append(*text_);
  else if (element_)
    xml::appendCompact(out, element_);
}

Answer& Answer::attribute(std::string_view name, std::string_view value) & {
  appendAttribute(extra_, name, value);
  return *this;
}

Answer& Answer::data(Attributes attributes, std::string_view innerXml) & {
  content_.set(dataElement(attributes, innerXml));
  return *this;
}

Answer& Answer::shortData(Attributes attributes, bool spaceBeforeSlash) & {
  content_.set(shortDataElement(attributes, spaceBeforeSlash));
  return *this;
}

Answer& Answer::content(std::string innerXml) & {
  content_.set(std::move(innerXml));
  return *this;
}

Answer& Answer::compactContent(pugi::xml_node element) & {
  content_.set(element);
  return *this;
}

size_t Answer::sizeHint() const {
  return kStartTagRoom + action_.size() + extra_.size() + (sid_ ? sid_->size() : 0) +
         closingSize(kResponseEnd, content_);
}

void Answer::appendTo(std::string& out) const {
  xml::TagPart parts[4];
  size_t count = 0;
  if (!action_.empty()) parts[count++] = {"action", action_};
  if (!extra_.empty()) parts[count++] = {{}, extra_};
  if (code_) parts[count++] = {"errorCode", wireText(*code_)};
  if (sid_) parts[count++] = {"sid", *sid_};
  xml::appendStartTag(out, "<response", std::span(parts, count));
  appendClosing(out, kResponseEnd, content_);
}

std::string Answer::text() const { return writtenOut(*this); }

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
  content_.set(dataElement(attributes, innerXml));
  return *this;
}

Notice& Notice::shortData(Attributes attributes) {
  content_.set(shortDataElement(attributes, false));
  return *this;
}

Notice& Notice::content(std::string innerXml) {
  content_.set(std::move(innerXml));
  return *this;
}

Notice& Notice::compactContent(pugi::xml_node element) {
  content_.set(element);
  return *this;
}

Notice& Notice::textContent(std::string_view text) {
  content_.set(xml::escape(text));
  return *this;
}

size_t Notice::sizeHint() const { return start_.size() + closingSize(kReceivedEnd, content_); }

void Notice::appendTo(std::string& out) const {
  out.append(start_);
  appendClosing(out, kReceivedEnd, content_);
}

std::string Notice::text() const { return writtenOut(*this); }

std::string disconnectNotice(DisconnectReason reason) {
  return Notice("disconnect").attribute("code", wireText(reason)).sentFrom("server").text();
}

}  // namespace parlo::socket
