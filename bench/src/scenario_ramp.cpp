// ramp: one room, a steady stream of roomMsg to everybody in it, and clients
// added a step at a time. After each step the stream runs for a while; when
// the p95 round trip (roomMsg sent -> its copy at each member) passes the
// limit, the previous step is the number of clients the server held. The
// roomMsg response alone would flatter servers that answer the sender before
// they have written the copies.
//
// The stream pauses while a step enters the room, so that each newcomer's
// checks start from a known message.
#include <algorithm>

#include "room_traffic.hpp"
#include "scenario.hpp"

namespace bench {
namespace {

constexpr SizeOption kSizes[] = {
    {"step", 1000, 200, "clients added per step"},
    {"max-clients", 12000, 1000, "stop here even if the server keeps up"},
    {"senders", 5, 3, "clients of the first step that send"},
    {"rate", 20, 20, "roomMsg per second, all senders together"},
    {"hold-ms", 3000, 1000, "how long the stream runs after each step"},
    {"p95-ms", 500, 500, "round trip p95 that ends the ramp"},
    {"step-timeout-s", 60, 30, "longest wait for a step to enter the room"},
};

struct StepFigures {
    Micros p50 = 0;
    Micros p95 = 0;
    Micros response_p95 = 0;

    explicit StepFigures(RoomTraffic& t)
        : p50(t.delivery_latency().percentile(50)),
          p95(t.delivery_latency().percentile(95)),
          response_p95(t.response_latency().percentile(95)) {}
    StepFigures() = default;
};

// Sends `rate` roomMsg per second, round robin over the senders, for `span`;
// then waits until each has been answered and delivered.
bool run_stream(Context& ctx, const Population& population, RoomTraffic& traffic,
                std::int64_t rate, Micros span) {
    const Micros started = now_us();
    const std::uint64_t backlog_cap = static_cast<std::uint64_t>(std::max<std::int64_t>(rate, 1) * 30);
    std::uint64_t sent = 0;
    int ticker = ctx.loop.add_ticker(millis_us(5), [&] {
        auto due = static_cast<std::uint64_t>(static_cast<double>(rate) *
                                              static_cast<double>(now_us() - started) / 1e6);
        while (sent < due && traffic.unanswered() < backlog_cap) {
            traffic.send_one(sent % traffic.senders());
            ++sent;
        }
    });
    ctx.loop.run_for(span);
    ctx.loop.remove_ticker(ticker);
    // A server that cannot keep up is a result here, not a failed check.
    return await_quietly(ctx, population, [&] { return traffic.complete(); });
}

void run(Context& ctx, const Sizes& sizes) {
    const std::int64_t step = std::max<std::int64_t>(2, sizes["step"]);
    const std::int64_t cap = std::max<std::int64_t>(step, sizes["max-clients"]);
    const std::int64_t senders = std::clamp<std::int64_t>(sizes["senders"], 1, step);
    const Micros limit = millis_us(static_cast<double>(sizes["p95-ms"]));
    const Micros hold = millis_us(static_cast<double>(sizes["hold-ms"]));
    const Micros step_timeout = seconds_us(static_cast<double>(sizes["step-timeout-s"]));

    Population population(ctx);
    RoomTraffic traffic(population, ctx.errors, {0, 0, 0});
    population.set_handler(&traffic);

    std::int64_t held = 0;
    StepFigures at_held;
    StepFigures at_stop;
    std::string stop = "max_clients";
    while (static_cast<std::int64_t>(population.size()) < cap) {
        const std::size_t first_new = population.size();
        const std::int64_t add = std::min(step, cap - static_cast<std::int64_t>(first_new));
        for (std::int64_t i = 0; i < add; ++i) population.add(kRampRoom);
        population.start();
        if (!population.settle(step_timeout)) {
            note("ramp: step to " + std::to_string(population.size()) + " clients did not settle: " +
                 population.progress());
            stop = "join_timeout";
            break;
        }
        if (ctx.errors.count() > 0) { stop = "errors"; break; }
        if (first_new == 0)
            for (std::int64_t s = 0; s < senders; ++s) traffic.add_sender(population[static_cast<std::size_t>(s)]);
        for (std::size_t i = first_new; i < population.size(); ++i) traffic.add_receiver(population[i]);

        traffic.response_latency().clear();
        traffic.delivery_latency().clear();
        if (!run_stream(ctx, population, traffic, sizes["rate"], hold)) {
            note("ramp: the stream did not drain: " + traffic.progress());
            stop = "drain_timeout";
            break;
        }
        StepFigures now(traffic);
        note("ramp: clients=" + std::to_string(population.size()) + " p50_ms=" +
             std::to_string(now.p50 / 1000) + " p95_ms=" + std::to_string(now.p95 / 1000) +
             " response_p95_ms=" + std::to_string(now.response_p95 / 1000));
        at_stop = now;
        if (ctx.errors.count() > 0) { stop = "errors"; break; }
        if (now.p95 > limit) { stop = "p95"; break; }
        held = static_cast<std::int64_t>(population.size());
        at_held = now;
    }

    Report report("ramp");
    report.add("step", step).add("rate", sizes["rate"])
        .add("clients_held", held)
        .add("p95_ms", static_cast<double>(at_held.p95) / 1000.0, 1)
        .add("p50_ms", static_cast<double>(at_held.p50) / 1000.0, 1)
        .add("response_p95_ms", static_cast<double>(at_held.response_p95) / 1000.0, 1)
        .add("stop", std::string_view(stop))
        .add("clients_tried", static_cast<std::int64_t>(population.size()))
        .add("stop_p95_ms", static_cast<double>(at_stop.p95) / 1000.0, 1);
    finish_report(ctx, report);
    population.close_all();
}

}  // namespace

const Scenario kRampScenario{
    "ramp", "one room, steady broadcast, clients added in steps until p95 round trip > limit",
    kSizes, run};

}  // namespace bench
