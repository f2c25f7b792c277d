#pragma once
// An answer of the socket protocol, <response .../>, built from its parts.
//
// The attributes always come in this order: action, the extra attributes in
// the order they were added, errorCode, sid. Every attribute value is
// escaped here; inner XML is taken as it is. A plain value, not shared
// between threads.
//
//   Answer("roomMsg", ErrorCode::Ok, sid)
//     <response action="roomMsg" errorCode="0" sid="{sid}"/>
//   Answer("userList", ErrorCode::Ok, sid).data({{"userCount", "2"}}, "<nickName>a</nickName>...")
//     <response action="userList" errorCode="0" sid="{sid}"><data userCount="2">...</data></response>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/ErrorCodes.h"

namespace parlo::socket {

class Answer {
 public:
  using Attributes = std::initializer_list<std::pair<std::string_view, std::string_view>>;

  // <response errorCode="{code}"/>: the dispatcher's answers, which name no action.
  explicit Answer(ErrorCode code) : code_(code) {}
  // <response action="{action}" errorCode="{code}"/>, without a sid.
  Answer(std::string_view action, ErrorCode code) : action_(action), code_(code) {}
  // <response action="{action}" errorCode="{code}" sid="{sid}"/>
  Answer(std::string_view action, ErrorCode code, std::string_view sid)
      : action_(action), code_(code), sid_(std::string(sid)) {}
  // <response action="{action}"/> with neither code nor sid (the server's own
  // closing answer, which then adds sentFrom).
  static Answer withoutCode(std::string_view action) { return Answer(std::string(action)); }

  // An attribute after the action and before the errorCode.
  Answer& attribute(std::string_view name, std::string_view value);

  // <data {attributes}>{innerXml}</data> as the only content.
  Answer& data(Attributes attributes, std::string_view innerXml);
  // <data {attributes}/> as the only content; with `spaceBeforeSlash`,
  // <data {attributes} /> (the form adminInfo has always sent).
  Answer& shortData(Attributes attributes, bool spaceBeforeSlash = false);
  // Inner XML as the content, without a data element (echo).
  Answer& content(std::string innerXml);

  std::optional<ErrorCode> code() const { return code_; }
  // The message body, without the <protocol> envelope.
  std::string text() const;

 private:
  explicit Answer(std::string action) : action_(std::move(action)) {}
  void openData(Attributes attributes);

  std::string action_;  // empty: no action attribute
  std::string extra_;   // the extra attributes, written out
  std::optional<ErrorCode> code_;
  std::optional<std::string> sid_;
  std::optional<std::string> content_;  // between <response ...> and </response>
};

// <received action="disconnect" code="{reason}" sentFrom="server"/>: the
// notice before the server ends a connection.
std::string disconnectNotice(DisconnectReason reason);

}  // namespace parlo::socket
