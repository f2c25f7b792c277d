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
  enum class Fed {
    All,      // every byte was taken (an unfinished message is kept for the next bytes)
    TooLong,  // a message grew past the limit before its NUL
    Stopped,  // onMessage asked to stop; the bytes after that message were not taken
  };

  // Feeds received bytes; calls onMessage(std::string&) for each whole
  // message (without its NUL). onMessage returns false to stop reading.
  // Returns false when a message grew past maxLength (0: no limit) before its
  // NUL, or when onMessage asked to stop.
  template <class OnMessage>
  bool feed(std::string_view bytes, size_t maxLength, OnMessage&& onMessage) {
    return feedLimited(bytes, [maxLength] { return maxLength; }, std::forward<OnMessage>(onMessage)) == Fed::All;
  }
  // The same with a limit asked for again before each message: a message can
  // change it for the messages after it (a login lifts the smaller limit of a
  // connection that has not logged in). On Stopped, `bytes` is left at the
  // bytes that follow the message at which onMessage stopped.
  template <class MaxLength, class OnMessage>
  Fed feedLimited(std::string_view& bytes, MaxLength&& limit, OnMessage&& onMessage) {
    size_t maxLength = limit();
    while (!bytes.empty()) {
      size_t nul = bytes.find('\0');
      if (nul == std::string_view::npos) {
        pending_.append(bytes);
        bytes = {};
        return maxLength == 0 || pending_.size() <= maxLength ? Fed::All : Fed::TooLong;
      }
      std::string message;
      if (pending_.empty()) {
        // Whole in these bytes, as most are: taken into the thread's room.
        message.swap(spareRoom());
        message.assign(bytes.data(), nul);
      } else {
        pending_.append(bytes.substr(0, nul));
        message.swap(pending_);
      }
      bytes.remove_prefix(nul + 1);
      if (maxLength > 0 && message.size() > maxLength) return Fed::TooLong;
      const bool goOn = onMessage(message);
      keepRoom(message);
      if (!goOn) return Fed::Stopped;
      maxLength = limit();
    }
    return Fed::All;
  }

  size_t pendingBytes() const { return pending_.size(); }

 private:
  // A message's room, kept by the thread for its next message so that one
  // need not be allocated for each. Handed over by swapping: a handler that
  // feeds another decoder meanwhile finds it taken and allocates.
  static constexpr size_t kKeptRoom = 4096;
  static std::string& spareRoom() {
    thread_local std::string spare;
    return spare;
  }
  static void keepRoom(std::string& message) {
    if (message.capacity() > kKeptRoom) return;
    message.clear();
    spareRoom().swap(message);
  }

  std::string pending_;
};

}  // namespace parlo::net
