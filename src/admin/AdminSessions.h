#pragma once
// The sessions of the administration HTTP server. A session is named by the
// cookie "IDHTTPSESSIONID" (128 bits from the system's random source), is
// bound to the remote address that started it, and ends after 20 seconds
// without a request. Each session holds a small text (a successful login
// sets it to "zt135") and the account that logged in. A login renews the
// identifier; a log-out ends the session.
//
// Thread safe: every method holds `mutex_` for its own step only.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace parlo::admin {

class AdminSessions {
 public:
  static constexpr std::chrono::milliseconds kTimeout{20000};
  static constexpr const char* kCookieName = "IDHTTPSESSIONID";
  static constexpr const char* kLoggedInMark = "zt135";

  struct Session {
    std::string id;
    std::string text;     // begins with "zt135" once logged in
    std::string account;  // the administrator's user name once logged in
    bool started = false; // started by this request: the answer sets the cookie
  };

  // The session `cookieId` names when it exists, has not timed out and was
  // started from `remoteIp`; its idle time starts afresh. Otherwise a new
  // session for `remoteIp`. None when no identifier could be made.
  std::optional<Session> use(const std::string& cookieId, const std::string& remoteIp);
  // A successful login in the session: the session goes on, logged in,
  // under a new identifier (returned), so that an identifier known before the
  // login is worth nothing after it. None when the session has ended or no
  // identifier could be made (the session is then not logged in).
  std::optional<std::string> logIn(const std::string& id, const std::string& account);
  // Ends the session now (a log-out).
  void end(const std::string& id);
  // Ends the sessions that have timed out (run once a second).
  void sweep();
  size_t count() const;

  // Tests move the sessions' clock forward instead of waiting.
  void advanceClock(std::chrono::milliseconds by) { offsetMs_.fetch_add(by.count(), std::memory_order_relaxed); }

  // The Set-Cookie value for a new session.
  static std::string cookieHeader(const std::string& id);
  // The Set-Cookie value that makes the browser forget the cookie.
  static std::string endedCookieHeader();
  // The session identifier in a Cookie header; empty when there is none.
  static std::string cookieId(const std::string& cookieHeader);

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  struct Entry {
    std::string remoteIp;
    std::string text;
    std::string account;
    TimePoint lastUsed;
  };
  TimePoint now() const {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(offsetMs_.load(std::memory_order_relaxed));
  }
  bool expired(const Entry& e, TimePoint at) const { return at - e.lastUsed > kTimeout; }

  std::atomic<int64_t> offsetMs_{0};  // self-synchronised
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> sessions_;  // guarded by mutex_
};

// 128 bits from the system's random source as 32 hex digits; empty when the
// source fails.
std::string newSessionId();

}  // namespace parlo::admin
