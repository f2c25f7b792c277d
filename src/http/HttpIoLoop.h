#pragma once
// The I/O thread of an HTTP server: one thread on epoll accepts on the
// server's listening sockets, reads the requests, hands each whole request
// over (answered at once, or later from the handler threads) and writes the
// answers, for any number of connections at once. Deadlines are checked a few times a second: a
// request head or body that takes too long, or an answer the client stops
// taking, ends its connection.
//
// Admission, at accept and before anything is read: a connection beyond the
// per-address cap of the limits, or one the admission test refuses (the
// administration server's white list), is closed at once. The client sees
// its connection closed without an answer.
//
// The connection events run on the I/O thread and must be quick: onConnect
// when a whole request has arrived (before it is handed over), onDisconnect
// when a connection that had onConnect closes (its answer went out, the
// client went away, or the loop stopped).
//
// Threads: start and stop from one thread (the listener's owner); answers
// come back from any thread through the Answers box, which outlives the loop
// for jobs still running after a stop.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/ThreadAnnotations.h"
#include "http/HttpAnswerOutput.h"
#include "http/HttpConnection.h"
#include "http/HttpLimits.h"

namespace parlo::http {

class HttpIoLoop {
 public:
  // Where the answers of handed-over requests come back to the I/O thread.
  class Answers {
   public:
    Answers();
    ~Answers();
    Answers(const Answers&) = delete;
    Answers& operator=(const Answers&) = delete;
    // Any thread: the answer to request `id`; dropped once the loop stopped
    // (or when its connection is gone by then).
    void deliver(uint64_t id, AnswerOutput answer) EXCLUDES(mutex_);
    // Any thread: whether the loop has stopped; a job may then skip its work.
    bool stopped() EXCLUDES(mutex_);

   private:
    friend class HttpIoLoop;
    void stop() EXCLUDES(mutex_);
    std::vector<std::pair<uint64_t, AnswerOutput>> take() EXCLUDES(mutex_);

    const int wakeFd_;  // an eventfd the I/O thread waits on; closed by the destructor
    Mutex mutex_;
    bool stopped_ GUARDED_BY(mutex_) = false;
    std::vector<std::pair<uint64_t, AnswerOutput>> ready_ GUARDED_BY(mutex_);
  };

  // A listening socket and its port.
  struct Listener {
    int fd;
    uint16_t port;
  };
  // Hands a whole request over. Returns its answer when it is made at once;
  // otherwise (nullopt) the answer comes later through answers->deliver(id, …).
  // Runs on the I/O thread and must not block.
  using HandOver = std::function<std::optional<AnswerOutput>(uint64_t id, HttpRequest request,
                                                             const std::shared_ptr<Answers>& answers)>;
  using ConnectionEvent = std::function<void(const std::string& remoteIp, uint16_t localPort)>;
  // Whether a connection just accepted from `remoteIp` may stay. Runs on the
  // I/O thread and must be quick. None: every address may.
  using AdmitTest = std::function<bool(const std::string& remoteIp)>;

  // Takes over the listening sockets (closed by the destructor).
  HttpIoLoop(std::vector<Listener> listeners, std::string serverName, const HttpLimits& limits, HandOver handOver,
             ConnectionEvent onConnect, ConnectionEvent onDisconnect, AdmitTest admit = nullptr);
  ~HttpIoLoop();
  HttpIoLoop(const HttpIoLoop&) = delete;
  HttpIoLoop& operator=(const HttpIoLoop&) = delete;

  void start();
  // Closes every connection (answers in flight included) and ends the I/O
  // thread; returns when it has ended. Never waits for a handler.
  void stop();

 private:
  using Clock = HttpConnection::Clock;
  using Connections = std::unordered_map<uint64_t, std::unique_ptr<HttpConnection>>;

  // Everything below is the I/O thread's own once started.
  void run();
  void accept(size_t listener, Clock::time_point now);
  // Whether a connection from `ip` may stay (the cap, then the admission test).
  bool admits(const std::string& ip);
  void pauseAccepting(Clock::time_point now);
  void resumeAccepting();
  void serve(uint64_t id, uint32_t events, Clock::time_point now);
  void takeAnswers(Clock::time_point now);
  // Acts on a connection's next step: waits for it, hands its request over
  // (and starts its answer when that is made at once), or closes it.
  void follow(Connections::iterator it, HttpConnection::Step step, Clock::time_point now);
  void close(Connections::iterator it);
  void sweep(Clock::time_point now);
  void watch(int op, int fd, uint32_t events, uint64_t tag);

  const std::vector<Listener> listeners_;
  const std::string serverName_;
  const HttpLimits limits_;
  const HandOver handOver_;
  const ConnectionEvent onConnect_, onDisconnect_;
  const AdmitTest admit_;
  const std::shared_ptr<Answers> answers_;
  const int epollFd_;
  std::thread thread_;  // started by start, joined by stop

  Connections connections_;
  std::unordered_map<std::string, size_t> perAddress_;  // open connections by remote address
  uint64_t nextId_;
  Clock::time_point nextSweep_{};
  Clock::time_point acceptPausedUntil_{};  // out of descriptors: accepting rests until then
};

}  // namespace parlo::http
