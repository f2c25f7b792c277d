#pragma once
// The messages the server composes for the socket protocol: the answer to a
// request, <response .../>, and the notice sent without a request,
// <received .../>, each built from its parts. Every attribute value is
// escaped by the builder; inner XML is taken as it is. Plain values, not
// shared between threads.
//
// An answer's attributes always come in this order: action, the extra
// attributes in the order they were added, errorCode, sid. An answer refers
// to its action and sid, which outlive it: the action table's names, the
// request's sid until its answer is sent, a held answer's own copies.
//
//   Answer("roomMsg", ErrorCode::Ok, sid)
//     <response action="roomMsg" errorCode="0" sid="{sid}"/>
//   Answer("userList", ErrorCode::Ok, sid).data({{"userCount", "2"}}, "<nickName>a</nickName>...")
//     <response action="userList" errorCode="0" sid="{sid}"><data userCount="2">...</data></response>
//
// A notice's attributes come after the action in the order they were added:
//
//   Notice("roomLogin").sentFrom(nick).shortData({{"room", room}})
//     <received action="roomLogin" sentFrom="{nick}"><data room="{room}"/></received>
//   Notice("delRoom").attribute("name", room)
//     <received action="delRoom" name="{room}"/>
#include <pugixml.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/ErrorCodes.h"

namespace parlo::socket {

// What a message holds between its start and end tags: inner XML as text,
// or a client's element, written compact when the message is written (so
// the element's document must outlive the writing). Neither: the message is
// an empty element.
class InnerXml {
 public:
  void set(std::string text) {
    text_ = std::move(text);
    element_ = pugi::xml_node();
  }
  void set(pugi::xml_node element) {
    text_.reset();
    element_ = element;
  }
  bool empty() const { return !text_ && !element_; }
  // The content's length; for an element, a guess.
  size_t sizeHint() const;
  void appendTo(std::string& out) const;

 private:
  std::optional<std::string> text_;
  pugi::xml_node element_;
};

// The attributes of a data element, in order; the values are escaped when written.
using MessageAttributes = std::initializer_list<std::pair<std::string_view, std::string_view>>;

class Answer {
 public:
  using Attributes = MessageAttributes;

  // <response errorCode="{code}"/>: the dispatcher's answers, which name no action.
  explicit Answer(ErrorCode code) : code_(code) {}
  // <response action="{action}" errorCode="{code}"/>, without a sid.
  Answer(std::string_view action, ErrorCode code) : action_(action), code_(code) {}
  // <response action="{action}" errorCode="{code}" sid="{sid}"/>
  Answer(std::string_view action, ErrorCode code, std::string_view sid)
      : action_(action), code_(code), sid_(sid) {}
  // <response action="{action}"/> with neither code nor sid (the server's own
  // closing answer, which then adds sentFrom).
  static Answer withoutCode(std::string_view action) { return Answer(action); }

  // Each part is added to a named answer, or to a temporary one that then
  // moves on (`return r.answer(code).data(...)` moves, copies nothing).

  // An attribute after the action and before the errorCode.
  Answer& attribute(std::string_view name, std::string_view value) &;
  Answer&& attribute(std::string_view name, std::string_view value) && { return std::move(attribute(name, value)); }

  // <data {attributes}>{innerXml}</data> as the only content.
  Answer& data(Attributes attributes, std::string_view innerXml) &;
  Answer&& data(Attributes attributes, std::string_view innerXml) && { return std::move(data(attributes, innerXml)); }
  // <data {attributes}/> as the only content; with `spaceBeforeSlash`,
  // <data {attributes} /> (the form adminInfo has always sent).
  Answer& shortData(Attributes attributes, bool spaceBeforeSlash = false) &;
  Answer&& shortData(Attributes attributes, bool spaceBeforeSlash = false) && {
    return std::move(shortData(attributes, spaceBeforeSlash));
  }
  // Inner XML as the content, without a data element.
  Answer& content(std::string innerXml) &;
  Answer&& content(std::string innerXml) && { return std::move(content(std::move(innerXml))); }
  // A client's element as the content, written compact (echo); see InnerXml.
  Answer& compactContent(pugi::xml_node element) &;
  Answer&& compactContent(pugi::xml_node element) && { return std::move(compactContent(element)); }

  std::optional<ErrorCode> code() const { return code_; }
  // The message body, without the <protocol> envelope.
  std::string text() const;
  // The same appended to `out`, and about how many bytes it takes.
  void appendTo(std::string& out) const;
  size_t sizeHint() const;

 private:
  explicit Answer(std::string_view action) : action_(action) {}

  std::string_view action_;  // empty: no action attribute
  std::string extra_;        // the extra attributes, written out
  std::optional<ErrorCode> code_;
  std::optional<std::string_view> sid_;
  InnerXml content_;  // between <response ...> and </response>
};

class Notice {
 public:
  using Attributes = MessageAttributes;

  // <received action="{action}"/>
  explicit Notice(std::string_view action);

  // An attribute after the action and those added before it.
  Notice& attribute(std::string_view name, std::string_view value);
  // sentFrom="{nickName}": the member the notice comes from ("admin" and
  // "server" for the administrator and the server).
  Notice& sentFrom(std::string_view nickName) { return attribute("sentFrom", nickName); }

  // <data {attributes}>{innerXml}</data> as the only content.
  Notice& data(Attributes attributes, std::string_view innerXml);
  // <data {attributes}/> as the only content.
  Notice& shortData(Attributes attributes);
  // Inner XML as the content.
  Notice& content(std::string innerXml);
  // A client's element as the content, written compact (a client's data
  // element passed on); see InnerXml.
  Notice& compactContent(pugi::xml_node element);
  // Text as the content, escaped; empty text still gives an open and a close tag.
  Notice& textContent(std::string_view text);

  // The message body, without the <protocol> envelope.
  std::string text() const;
  // The same appended to `out`, and about how many bytes it takes.
  void appendTo(std::string& out) const;
  size_t sizeHint() const;

 private:
  std::string start_;                   // "<received" and the attributes, written out
  InnerXml content_;  // between <received ...> and </received>
};

// <received action="disconnect" code="{reason}" sentFrom="server"/>: the
// notice before the server ends a connection.
std::string disconnectNotice(DisconnectReason reason);

}  // namespace parlo::socket
