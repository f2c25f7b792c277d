/*
 * Waits on epoll, passes readiness to handlers, then runs due tickers and writes queued output,
 * all on the calling thread. run_until() and run_for() repeat poll_once() until their condition or
 * deadline is met. Handlers are held as raw pointers in epoll and in dirty_, so an owner calls
 * unwatch() and forget() before destroying one.
 */
#include "event_loop.hpp"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace bench {
namespace {

[[noreturn]] void fail_errno(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

void control(int epfd, int op, int fd, std::uint32_t events, IoHandler* handler) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = handler;
    if (epoll_ctl(epfd, op, fd, &ev) != 0) fail_errno("epoll_ctl");
}

}  // namespace

EventLoop::EventLoop() : epfd_(epoll_create1(EPOLL_CLOEXEC)) {
    if (epfd_ < 0) fail_errno("epoll_create1");
}

EventLoop::~EventLoop() { ::close(epfd_); }

void EventLoop::watch(int fd, std::uint32_t events, IoHandler* handler) {
    control(epfd_, EPOLL_CTL_ADD, fd, events, handler);
}

void EventLoop::modify(int fd, std::uint32_t events, IoHandler* handler) {
    control(epfd_, EPOLL_CTL_MOD, fd, events, handler);
}

void EventLoop::unwatch(int fd) {
    epoll_event ev{};
    // The result is ignored, so closing a connection cannot throw from here.
    epoll_ctl(epfd_, EPOLL_CTL_DEL, fd, &ev);
}

void EventLoop::forget(IoHandler* handler) { std::erase(dirty_, handler); }

int EventLoop::add_ticker(Micros period, std::function<void()> fn) {
    int id = next_ticker_id_++;
    tickers_.push_back({id, period, now_us() + period, std::move(fn)});
    return id;
}

void EventLoop::remove_ticker(int id) {
    std::erase_if(tickers_, [id](const Ticker& t) { return t.id == id; });
}

void EventLoop::flush_dirty() {
    // Flushing may queue more work (a failed write closes a connection, whose
    // listener may send elsewhere), hence the index loop.
    for (std::size_t i = 0; i < dirty_.size(); ++i) dirty_[i]->flush();
    dirty_.clear();
}

void EventLoop::run_tickers(Micros now) {
    for (std::size_t i = 0; i < tickers_.size(); ++i) {
        if (tickers_[i].next > now) continue;
        // Counted from now, so missed periods are dropped: due at 5000 with period 1000 but run at
        // 8200, the next is 9200.
        tickers_[i].next = now + tickers_[i].period;
        auto fn = tickers_[i].fn;  // the callback may add or remove tickers
        fn();
    }
}

void EventLoop::poll_once(Micros deadline) {
    // Sends output queued outside the loop before sleeping.
    flush_dirty();
    Micros now = now_us();
    Micros wake = deadline;
    for (const auto& t : tickers_) wake = std::min(wake, t.next);
    // Rounded up so the loop does not spin through the last fraction of a millisecond: 1500 us
    // gives 2 ms. A time already past gives 0, and the cap of 50 lets done() be tested again soon.
    int timeout_ms = static_cast<int>(std::clamp<Micros>((wake - now + 999) / 1000, 0, 50));

    epoll_event events[512];
    int n = epoll_wait(epfd_, events, 512, timeout_ms);
    if (n < 0 && errno != EINTR) fail_errno("epoll_wait");
    refresh_now();
    // After EINTR n is -1 and this loop is skipped, but tickers still run.
    for (int i = 0; i < n; ++i)
        static_cast<IoHandler*>(events[i].data.ptr)->on_io(events[i].events);
    run_tickers(now_);
    flush_dirty();
}

bool EventLoop::run_until(const std::function<bool()>& done, Micros limit) {
    Micros deadline = now_us() + limit;
    // done() is tested before the clock, so a goal reached by the last poll counts even past the
    // deadline.
    while (!done()) {
        if (now_us() >= deadline) return false;
        poll_once(deadline);
    }
    return true;
}

void EventLoop::run_for(Micros span) {
    Micros deadline = now_us() + span;
    while (now_us() < deadline) poll_once(deadline);
}

}  // namespace bench
