/*
 * Waiting and reporting shared by the scenarios. wait_for and enter_rooms turn a timeout into a
 * recorded error and a false result, so the caller can still print its report. finish_report
 * belongs after the last check, because it takes the error count at that moment.
 */
#include "scenario.hpp"

#include <algorithm>

namespace bench {
namespace {

constexpr Micros kQuietAfterFailure = seconds_us(3);

}  // namespace

bool await_quietly(Context& ctx, const Population& population, const std::function<bool()>& done) {
    Micros deadline = now_us() + ctx.phase_limit();
    auto stop = [&] {
        if (done()) return true;
        Micros now = now_us();
        if (now >= deadline) return true;
        // The subtraction gives the moment this wait began, so silence from before it does not
        // count: even if the last frame is 10 s old, a run with errors gets its 3 s from the
        // start.
        Micros quiet_since = std::max(population.last_frame_at(), deadline - ctx.phase_limit());
        return ctx.errors.count() > 0 && now - quiet_since > kQuietAfterFailure;
    };
    ctx.loop.run_until(stop, ctx.phase_limit() + seconds_us(1));
    // stop also ends the loop on the deadline or after a failure, so done() is asked again to tell
    // success from giving up.
    return done();
}

bool wait_for(Context& ctx, const Population& population, const std::function<bool()>& done,
              std::string_view what, const std::function<std::string()>& progress) {
    if (await_quietly(ctx, population, done)) return true;
    ctx.errors.fail("gave up waiting for " + std::string(what) + ": " + progress());
    return false;
}

bool enter_rooms(Context& ctx, Population& population) {
    population.start();
    if (population.settle(ctx.phase_limit())) return true;
    ctx.errors.fail("gave up waiting for the clients to enter their rooms: " + population.progress());
    return false;
}

void finish_report(Context& ctx, Report& report) {
    report.add("errors", static_cast<std::int64_t>(ctx.errors.count()));
    report.print();
}

void add_kib(Report& report, std::string_view key, std::optional<long> kib) {
    if (kib) report.add(key, static_cast<std::int64_t>(*kib));
    else report.add(key, std::string_view("na"));
}

}  // namespace bench
