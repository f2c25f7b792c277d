#pragma once
// How one connection's bytes become messages: the XML socket's NUL framing
// straight on the TCP stream, or the same framing inside WebSocket frames
// after an HTTP upgrade. A connection on an endpoint that serves both kinds
// is told apart by its first bytes ("GET " starts a WebSocket handshake).
// Not thread safe: used by the thread serving the connection.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "net/FrameDecoder.h"
#include "net/WebSocketFrames.h"
#include "net/WebSocketHandshake.h"

namespace parlo::net {

class Connection;
class ConnectionHandler;

// A callable taken by reference, without allocation; the callable must
// outlive it (pass one as an argument, or name it first).
template <class Signature>
class FunctionRef;
template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef>>>
  FunctionRef(F&& f) : object_(static_cast<void*>(&f)), call_([](void* o, Args... a) -> R {
                         return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(a)...);
                       }) {}
  R operator()(Args... a) const { return call_(object_, std::forward<Args>(a)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

class Transport {
 public:
  explicit Transport(EndpointKind kind);
  ~Transport();
  Transport(Transport&&) noexcept;
  Transport& operator=(Transport&&) noexcept;

  // Before the connection is served: how it sends until its kind is known.
  void prepare(Connection& connection) const;
  // While the kind of client or its handshake is awaited; input is read then
  // also on a connection the server is closing (its answer waits for it).
  bool awaitingHandshake() const { return state_ == State::Sniff || state_ == State::Handshake; }

  using MessageFn = FunctionRef<bool(std::string&)>;
  // Received bytes (WebSocket payloads are unmasked in place). Calls
  // onMessage for each whole message; onMessage returns false to stop: the
  // bytes after that message are then held (holdsInput()) until resume().
  // Returns false when the connection must end at once, as after a failed
  // read (a message over the handler's length limit on the XML socket).
  // Only while nothing is held.
  bool feed(const std::shared_ptr<Connection>& connection, ConnectionHandler& handler, char* data, size_t size,
            MessageFn onMessage);
  // Whether a stop left bytes held.
  bool holdsInput() const { return held_ && (!held_->messages.empty() || !held_->frames.empty()); }
  // Feeds the held bytes, in the order received, as feed() does (and may
  // stop again, holding the rest).
  bool resume(const std::shared_ptr<Connection>& connection, ConnectionHandler& handler, MessageFn onMessage);

 private:
  enum class State { Sniff, Raw, Handshake, Frames, Done };
  struct Feed;
  // The NUL framing of the message stream, with the handler's length limit;
  // on a stop, what follows is held.
  FrameDecoder::Fed decode(const Feed& f, std::string_view bytes);
  bool sniff(const Feed& f);
  bool handshake(const Feed& f);
  bool frames(const Feed& f, char* data, size_t size);

  State state_;
  bool rawAllowed_;
  std::string pending_;  // bytes seen before the kind or the end of the handshake was known
  FrameDecoder decoder_;
  std::unique_ptr<ws::FrameReader> reader_;
  // Held after a stop: message bytes (the NUL framing, out of their WebSocket
  // frames) following the message at which onMessage stopped, then received
  // WebSocket frames the reader has not read yet. Made when first needed
  // (most connections never hold anything) and given up once fed again.
  struct HeldInput {
    std::string messages;
    std::string frames;
  };
  HeldInput& held();
  std::unique_ptr<HeldInput> held_;
};

}  // namespace parlo::net
