// The protocol's error codes and their wire texts, and the answer and notice builders.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <set>
#include <string>

#include "core/ErrorCodes.h"
#include "socket/Answer.h"

namespace parlo::socket {
namespace {

// The wire text must be the enum value in plain decimal, and parsing must lead back to the same
// code, so a new code is covered as soon as allErrorCodes() lists it.
TEST(ErrorCodesTest, EveryCodeRoundTripsThroughItsDecimalWireText) {
  std::set<std::string_view> texts;
  for (ErrorCode code : allErrorCodes()) {
    std::string_view text = wireText(code);
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(text, std::to_string(static_cast<int32_t>(code)));
    EXPECT_EQ(parseErrorCode(text), code);
    // insert() reports false in its second member when the text is already in the set.
    EXPECT_TRUE(texts.insert(text).second) << "two codes share a text";
  }
  // Reasons have their own parser and are not put in the set. Two reasons with one text would
  // still fail, because that text can parse back to only one of them.
  for (DisconnectReason reason : allDisconnectReasons()) {
    std::string_view text = wireText(reason);
    EXPECT_EQ(text, std::to_string(static_cast<int32_t>(reason)));
    EXPECT_EQ(parseDisconnectReason(text), reason);
  }
}

TEST(ErrorCodesTest, OnlyTheExactWireTextParses) {
  // Besides spaces, leading zeros and signs, the list has "7" and "1000": proper integers that are
  // no error code. Parsing must refuse them rather than cast the number to the enum.
  for (std::string_view text : {"", " 0", "0 ", "00", "+0", "-0", "1000", "-1000 ", "7", "abc", "0x0"}) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(parseErrorCode(text), std::nullopt);
  }
  // "0" is a valid error code text (Ok) but no disconnect reason, so the two parsers must not be
  // swapped.
  for (std::string_view text : {"", "0", "5", "01", "-1"}) EXPECT_EQ(parseDisconnectReason(text), std::nullopt);
  // The counterpart to "1000" and "-1000 " above: the same digits parse once the sign is there and
  // the space is not.
  EXPECT_EQ(parseErrorCode("-1000"), ErrorCode::NotAdministrator);
}

// Added attributes land between action and errorCode, and sid comes last. A sid that was not given
// is left out, while an empty one is written as sid="". Attribute values are escaped by the
// builder, but the body given to data() and the text given to content() go in as they are, so the
// caller must pass finished XML there.
TEST(AnswerTest, EveryFormTheProtocolSends) {
  const std::string sid = "a&b<c>\"d";  // escaped wherever it is written
  // data() writes an opening and a closing tag even around an empty body, while shortData() closes
  // the element in itself. Its last argument, when true, puts a space before the "/>", as in the
  // adminInfo case.
  struct Case {
    Answer answer;
    std::string text;
  } cases[] = {
      {Answer(ErrorCode::UnknownAction), R"(<response errorCode="-2"/>)"},
      {Answer("adminInfo", ErrorCode::NotAdministrator), R"(<response action="adminInfo" errorCode="-1000"/>)"},
      {Answer("roomMsg", ErrorCode::RoomMsgNobodyElse, sid),
       R"(<response action="roomMsg" errorCode="42" sid="a&amp;b&lt;c&gt;&quot;d"/>)"},
      {Answer("userMsg", ErrorCode::Ok, "").attribute("type", "a\"b"),
       R"(<response action="userMsg" type="a&quot;b" errorCode="0" sid=""/>)"},
      {Answer("userMsg", ErrorCode::Ok, "<").attribute("type", "t"),
       R"(<response action="userMsg" type="t" errorCode="0" sid="&lt;"/>)"},
      {Answer::withoutCode("disconnect").attribute("sentFrom", "server"),
       R"(<response action="disconnect" sentFrom="server"/>)"},
      {Answer("userList", ErrorCode::Ok, "1").data({{"userCount", "1"}}, "<nickName>a&amp;b</nickName>"),
       R"(<response action="userList" errorCode="0" sid="1"><data userCount="1"><nickName>a&amp;b</nickName></data></response>)"},
      {Answer("myRoom", ErrorCode::Ok, "1").data({{"roomName", "<r>"}}, ""),
       R"(<response action="myRoom" errorCode="0" sid="1"><data roomName="&lt;r&gt;"></data></response>)"},
      {Answer("getVariable", ErrorCode::GetVariableNoSuchVariable, "1").data({}, ""),
       R"(<response action="getVariable" errorCode="211" sid="1"><data></data></response>)"},
      {Answer("serverInfo", ErrorCode::Ok, "1").shortData({{"a", "1"}, {"b", "&"}}),
       R"(<response action="serverInfo" errorCode="0" sid="1"><data a="1" b="&amp;"/></response>)"},
      {Answer("adminInfo", ErrorCode::Ok, "1").shortData({{"thread", "3"}, {"memory", "4"}}, true),
       R"(<response action="adminInfo" errorCode="0" sid="1"><data thread="3" memory="4" /></response>)"},
      {Answer("echo", ErrorCode::Ok, "1").content("<data>x</data>"),
       R"(<response action="echo" errorCode="0" sid="1"><data>x</data></response>)"},
  };
  for (const auto& c : cases) {
    // The comparison is by exact text, so attribute order, that space and the form of an empty
    // element all count, though an XML parser would see no difference.
    EXPECT_EQ(c.answer.text(), c.text);
    pugi::xml_document doc;
    // Guards the expected texts as well: a wrong escape copied into the table would match above
    // but fail to parse here.
    EXPECT_TRUE(doc.load_string(c.answer.text().c_str())) << c.text;
  }
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(Answer("x", ErrorCode::Ok, sid).text().c_str()));
  // Reading the attribute back gives the client's original characters, so escaping loses nothing
  // and is not applied twice.
  EXPECT_EQ(doc.child("response").attribute("sid").value(), sid);
}

TEST(AnswerTest, DisconnectNoticeNamesItsReason) {
  // The reason goes out as its decimal wire text, "4" here, in an attribute named code and not
  // errorCode.
  EXPECT_EQ(disconnectNotice(DisconnectReason::MalformedMessage),
            R"(<received action="disconnect" code="4" sentFrom="server"/>)");
}

// A notice writes its attributes in the order of the calls: addRoom sets name before sentFrom,
// userMsg sets type after it. Changing the order of calls therefore changes the bytes sent.
// content() passes XML through untouched, whereas textContent() escapes its argument.
TEST(NoticeTest, EveryFormTheServerSends) {
  const std::string nick = "a&b<c>\"d";  // a client's text, escaped wherever it is written
  // Written out by hand instead of computed, so the expected texts do not depend on the escaping
  // under test.
  const std::string escaped = "a&amp;b&lt;c&gt;&quot;d";
  struct Case {
    Notice notice;
    std::string text;
  } cases[] = {
      // A member leaves the room, or is banned from it.
      {Notice("disconnect").sentFrom(nick), R"(<received action="disconnect" sentFrom=")" + escaped + R"("/>)"},
      {Notice("roomLogin").sentFrom(nick).shortData({{"room", nick}}),
       R"(<received action="roomLogin" sentFrom=")" + escaped + R"("><data room=")" + escaped +
           R"("/></received>)"},
      // The room's name comes before the sender.
      {Notice("addRoom").attribute("name", nick).sentFrom(nick),
       R"(<received action="addRoom" name=")" + escaped + R"(" sentFrom=")" + escaped + R"("/>)"},
      {Notice("delRoom").attribute("name", "r1#r2"), R"(<received action="delRoom" name="r1#r2"/>)"},
      {Notice("delVariable").attribute("name", "v"), R"(<received action="delVariable" name="v"/>)"},
      {Notice("setVariable").sentFrom(nick).data({}, "<v>1&amp;2</v>"),
       R"(<received action="setVariable" sentFrom=")" + escaped + R"("><data><v>1&amp;2</v></data></received>)"},
      // A client's data element passed on as it was written back.
      {Notice("roomMsg").sentFrom(nick).content("<data x=\"1\">t&lt;</data>"),
       R"(<received action="roomMsg" sentFrom=")" + escaped + R"("><data x="1">t&lt;</data></received>)"},
      {Notice("userMsg").sentFrom("n").attribute("type", nick).content("<data/>"),
       R"(<received action="userMsg" sentFrom="n" type=")" + escaped + R"("><data/></received>)"},
      {Notice("adminMsg").sentFrom("admin").content("<data/>"),
       R"(<received action="adminMsg" sentFrom="admin"><data/></received>)"},
      // The ban's reason is text, escaped; an empty reason still has both tags.
      {Notice("adminBan").sentFrom("admin").textContent(nick),
       R"(<received action="adminBan" sentFrom="admin">)" + escaped + "</received>"},
      {Notice("adminBan").sentFrom("admin").textContent(""),
       R"(<received action="adminBan" sentFrom="admin"></received>)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.notice.text(), c.text);
    pugi::xml_document doc;
    // Parsing shows that a nick full of markup characters cannot break the element around it.
    EXPECT_TRUE(doc.load_string(c.notice.text().c_str())) << c.text;
  }
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(Notice("roomLogin").sentFrom(nick).shortData({{"room", nick}}).text().c_str()));
  EXPECT_EQ(doc.child("received").attribute("sentFrom").value(), nick);
  // The same nick is read back from both depths, the notice's own attribute and the one on the
  // nested data element, since each is escaped on its own.
  EXPECT_EQ(doc.child("received").child("data").attribute("room").value(), nick);
}

}  // namespace
}  // namespace parlo::socket
