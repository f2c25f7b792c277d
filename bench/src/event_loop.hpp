// Single-threaded epoll loop. Handlers queue their output and ask for a flush;
// all queued output is written once per batch of events, so a burst of
// requests to one socket costs one send().
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "clock.hpp"

namespace bench {

class IoHandler {
public:
    virtual void on_io(std::uint32_t events) = 0;
    virtual void flush() = 0;

protected:
    ~IoHandler() = default;
};

class EventLoop {
public:
    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    void watch(int fd, std::uint32_t events, IoHandler* handler);
    void modify(int fd, std::uint32_t events, IoHandler* handler);
    void unwatch(int fd);

    // The handler's flush() runs after the current batch of events.
    void defer_flush(IoHandler* handler) { dirty_.push_back(handler); }
    // Drops a handler that is going away from the pending flushes.
    void forget(IoHandler* handler);

    // Calls fn every period while the loop runs; returns an id for remove_ticker.
    int add_ticker(Micros period, std::function<void()> fn);
    void remove_ticker(int id);

    // Time of the latest wake-up or read; cheaper than asking the clock for
    // every frame. Connections refresh it after each read.
    Micros now() const { return now_; }
    void refresh_now() { now_ = now_us(); }

    // Runs until done() holds (true) or limit has passed (false).
    bool run_until(const std::function<bool()>& done, Micros limit);
    void run_for(Micros span);

private:
    struct Ticker {
        int id;
        Micros period;
        Micros next;
        std::function<void()> fn;
    };

    void poll_once(Micros deadline);
    void flush_dirty();
    void run_tickers(Micros now);

    int epfd_;
    Micros now_ = now_us();
    std::vector<IoHandler*> dirty_;
    std::vector<Ticker> tickers_;
    int next_ticker_id_ = 1;
};

}  // namespace bench
