/*
 * Keeps the sessions in one map behind one mutex. Each request passes through use, which finds or
 * starts a session; logIn moves an entry to a new key, and end or sweep removes it. Callers get
 * copies, so a session may end while a request still holds its values.
 */
#include "admin/AdminSessions.h"

#include <sys/random.h>

#include <cerrno>

namespace parlo::admin {

std::string newSessionId() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    // May deliver fewer bytes than asked; the loop then fetches the rest.
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    // High half first: 0x2f becomes "2f".
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

std::optional<AdminSessions::Session> AdminSessions::use(const std::string& cookieId, const std::string& remoteIp) {
  TimePoint at = now();
  std::lock_guard lock(mutex_);
  if (!cookieId.empty()) {
    auto it = sessions_.find(cookieId);
    // The age is tested here too, since an expired entry stays until the next sweep.
    if (it != sessions_.end() && !expired(it->second, at) && it->second.remoteIp == remoteIp) {
      it->second.lastUsed = at;
      return Session{it->first, it->second.text, it->second.account, false};
    }
  }
  std::string id = newSessionId();
  if (id.empty()) return std::nullopt;
  sessions_[id] = Entry{remoteIp, "", "", at};
  return Session{id, "", "", true};
}

std::optional<std::string> AdminSessions::logIn(const std::string& id, const std::string& account) {
  std::string renewed = newSessionId();
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end() || renewed.empty()) return std::nullopt;
  // Taken out before the erase, which invalidates `it`; the address and idle time move along.
  Entry entry = std::move(it->second);
  sessions_.erase(it);
  entry.text = kLoggedInMark;
  entry.account = account;
  sessions_[renewed] = std::move(entry);
  return renewed;
}

void AdminSessions::end(const std::string& id) {
  std::lock_guard lock(mutex_);
  sessions_.erase(id);
}

void AdminSessions::sweep() {
  TimePoint at = now();
  std::lock_guard lock(mutex_);
  std::erase_if(sessions_, [&](const auto& item) { return expired(item.second, at); });
}

size_t AdminSessions::count() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

std::string AdminSessions::cookieHeader(const std::string& id) {
  return std::string(kCookieName) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict";
}

std::string AdminSessions::endedCookieHeader() {
  return std::string(kCookieName) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict";
}

std::string AdminSessions::cookieId(const std::string& header) {
  const std::string name = std::string(kCookieName) + "=";
  size_t pos = 0;
  while (pos < header.size()) {
    while (pos < header.size() && (header[pos] == ' ' || header[pos] == ';')) ++pos;
    size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    // In "a=1; IDHTTPSESSIONID=ab" the second round starts at 5 and returns the 23 - 5 - 16 = 2
    // characters "ab".
    if (header.compare(pos, name.size(), name) == 0) return header.substr(pos + name.size(), end - pos - name.size());
    pos = end;
  }
  return {};
}

}  // namespace parlo::admin
