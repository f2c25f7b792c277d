#pragma once
// Cuts a byte stream into NUL-terminated messages. Not thread safe: one per
// connection, used by its reader.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace parlo::net {

class FrameDecoder {
 public:
  // Feeds received bytes; calls onMessage(std::string&) for each whole
  // message (without its NUL). onMessage returns false to stop reading.
  // Returns false when a message grew past maxLength (0: no limit) before its
  // NUL, or when onMessage asked to stop.
  template <class OnMessage>
  bool feed(std::string_view bytes, size_t maxLength, OnMessage&& onMessage) {
    return feedLimited(bytes, [maxLength] { return maxLength; }, std::forward<OnMessage>(onMessage));
  }
  // The same with a limit asked for again before each message: a message can
  // change it for the messages after it (a login lifts the smaller limit of a
  // connection that has not logged in).
  template <class MaxLength, class OnMessage>
  bool feedLimited(std::string_view bytes, MaxLength&& limit, OnMessage&& onMessage) {
    size_t maxLength = limit();
    while (!bytes.empty()) {
      size_t nul = bytes.find('\0');
      if (nul == std::string_view::npos) {
        pending_.append(bytes);
        return maxLength == 0 || pending_.size() <= maxLength;
      }
      pending_.append(bytes.substr(0, nul));
      bytes.remove_prefix(nul + 1);
      if (maxLength > 0 && pending_.size() > maxLength) return false;
      std::string message;
      message.swap(pending_);
      if (!onMessage(message)) return false;
      maxLength = limit();
    }
    return true;
  }

  size_t pendingBytes() const { return pending_.size(); }

 private:
  std::string pending_;
};

}  // namespace parlo::net
