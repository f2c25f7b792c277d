/*
 * Supplies administrator settings and sends administration commands as HTTP form posts. In
 * AdminTool, login goes through command, and command through call, which sends the stored cookie
 * and takes over a new one from the reply. A login must therefore come before commands that rely
 * on its session. The status function then reads the result code from the reply.
 */
#pragma once
// An administration tool for tests: logs in to the administration HTTP
// server and keeps the session cookie between its commands; and an
// administrator file with two accounts and two endpoints on 127.0.0.1.
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/HttpTestClient.h"

namespace parlo::test {

// Both arguments are inserted unescaped, so they must be well-formed XML.
inline std::string adminConfig(const std::string& whiteList = "", const std::string& extra = "") {
  return R"(<?xml version="1.0"?>
<adminConfig>
  <admins>
    <admin name="Root" user="root" password="rootpass1"/>
    <admin name="Short" user="short" password="six666"/>
  </admins>
  <white-list>)" +
         whiteList + R"(</white-list>
  <connections>
    <connection ip="127.0.0.1" port="0"/>
    <connection ip="127.0.0.1" port="0"/>
  </connections>
)" + extra + "</adminConfig>\n";
}

inline const std::string kHttpSection =
    "  <http-server root=\"www\"><connections><connection ip=\"127.0.0.1\" port=\"0\"/></connections></http-server>\n";

// Without a status element the whole body is returned after "none: ", so a failed comparison shows
// what arrived.
inline std::string status(const HttpReply& r) {
  std::smatch match;
  static const std::regex code("<status errorCode=\"(-?[0-9]+)\"");
  return std::regex_search(r.body, match, code) ? match[1].str() : "none: " + r.body;
}

// One administration tool: keeps the session cookie between its requests.
class AdminTool {
 public:
  AdminTool(uint16_t port, std::string sourceIp = "") : port_(port), sourceIp_(std::move(sourceIp)) {}

  HttpReply call(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& path = "/") {
    HttpCall c{"POST", path, {}, formEncode(fields), sourceIp_};
    if (!cookie_.empty()) c.headers.emplace_back("Cookie", cookie_);
    HttpReply r = httpCall(port_, c);
    std::string set = r.header("Set-Cookie");
    // Only the name and value are kept: "a=1; Path=/" becomes "a=1". Without a semicolon the whole
    // text is taken.
    if (set != "<none>") cookie_ = set.substr(0, set.find(';'));
    return r;
  }
  HttpReply command(const std::string& action, std::vector<std::pair<std::string, std::string>> fields = {}) {
    fields.insert(fields.begin(), {"action", action});
    return call(fields);
  }
  HttpReply login(const std::string& user = "root", const std::string& password = "rootpass1") {
    return command("login", {{"user", user}, {"password", password}, {"sid", "7"}});
  }
  const std::string& cookie() const { return cookie_; }
  // An empty string makes the next call send no Cookie header.
  void setCookie(std::string c) { cookie_ = std::move(c); }

 private:
  uint16_t port_;
  std::string sourceIp_;
  std::string cookie_;
};

}  // namespace parlo::test
