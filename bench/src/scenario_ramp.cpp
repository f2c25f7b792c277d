// ramp: one room, a steady stream of roomMsg to everybody in it, and clients
// added a step at a time. After each step the stream runs for a while; when
// the p95 round trip (roomMsg sent -> its copy at each member) passes the
// limit twice in a row, the previous step is the number of clients the server
// held. The roomMsg response alone would flatter servers that answer the
// sender before they have written the copies.
//
// The stream pauses while a step enters the room, so that each newcomer's
// checks start from a known message.
#include <algorithm>
#include <optional>

#include "room_traffic.hpp"
#include "scenario.hpp"

namespace bench {
namespace {

constexpr SizeOption kSizes[] = {
    {"step", 1000, 200, "clients added per step"},
    {"max-clients", 60000, 1000, "stop here even if the server keeps up"},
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
};

class Ramp {
public:
    Ramp(Context& ctx, const Sizes& sizes)
        : ctx_(ctx), population_(ctx), traffic_(population_, ctx.errors, {0, 0, 0}),
          senders_(std::max<std::int64_t>(1, sizes["senders"])),
          rate_(std::max<std::int64_t>(1, sizes["rate"])),
          hold_(millis_us(static_cast<double>(sizes["hold-ms"]))) {
        population_.set_handler(&traffic_);
    }

    std::size_t size() const { return population_.size(); }

    // Adds clients and waits until they are in the room (false: not in time).
    bool grow(std::int64_t count, Micros limit) {
        const std::size_t first_new = population_.size();
        for (std::int64_t i = 0; i < count; ++i) population_.add(kRampRoom);
        population_.start();
        if (!population_.settle(limit)) {
            note("ramp: step to " + std::to_string(size()) + " clients did not settle: " +
                 population_.progress());
            return false;
        }
        if (first_new == 0)
            for (std::int64_t s = 0; s < senders_ && s < count; ++s)
                traffic_.add_sender(population_[static_cast<std::size_t>(s)]);
        for (std::size_t i = first_new; i < population_.size(); ++i) traffic_.add_receiver(population_[i]);
        return true;
    }

    // Runs the stream for the hold time and waits until it has drained.
    // Nothing when it does not drain in time: that server is past saturation.
    std::optional<StepFigures> measure() {
        traffic_.response_latency().clear();
        traffic_.delivery_latency().clear();
        stream_for(ctx_.loop, traffic_, rate_, hold_);
        // A server that cannot keep up is a result here, not a failed check.
        if (!await_quietly(ctx_, population_, [this] { return traffic_.complete(); })) {
            note("ramp: the stream did not drain: " + traffic_.progress());
            return std::nullopt;
        }
        StepFigures f{traffic_.delivery_latency().percentile(50), traffic_.delivery_latency().percentile(95),
                      traffic_.response_latency().percentile(95)};
        note("ramp: clients=" + std::to_string(size()) + " p50_ms=" + std::to_string(f.p50 / 1000) +
             " p95_ms=" + std::to_string(f.p95 / 1000) +
             " response_p95_ms=" + std::to_string(f.response_p95 / 1000));
        return f;
    }

    void close() { population_.close_all(); }

private:
    Context& ctx_;
    Population population_;
    RoomTraffic traffic_;
    std::int64_t senders_;
    std::int64_t rate_;
    Micros hold_;
};

void add_ms(Report& report, std::string_view key, Micros us) {
    report.add(key, static_cast<double>(us) / 1000.0, 1);
}

void run(Context& ctx, const Sizes& sizes) {
    const std::int64_t step = std::max<std::int64_t>(2, sizes["step"]);
    const std::int64_t cap = std::max<std::int64_t>(step, sizes["max-clients"]);
    const Micros limit = millis_us(static_cast<double>(sizes["p95-ms"]));
    const Micros step_timeout = seconds_us(static_cast<double>(sizes["step-timeout-s"]));

    Ramp ramp(ctx, sizes);
    std::int64_t held = 0;
    StepFigures at_held;
    StepFigures at_stop;
    std::string stop = "max_clients";
    while (static_cast<std::int64_t>(ramp.size()) < cap) {
        if (!ramp.grow(std::min(step, cap - static_cast<std::int64_t>(ramp.size())), step_timeout)) {
            stop = "join_timeout";
            break;
        }
        if (ctx.errors.count() > 0) { stop = "errors"; break; }
        auto figures = ramp.measure();
        // One slow hold may be a hiccup of the machine; two in a row are not.
        if (figures && figures->p95 > limit) figures = ramp.measure();
        if (!figures) { stop = "drain_timeout"; break; }
        at_stop = *figures;
        if (ctx.errors.count() > 0) { stop = "errors"; break; }
        if (figures->p95 > limit) { stop = "p95"; break; }
        held = static_cast<std::int64_t>(ramp.size());
        at_held = *figures;
    }

    Report report("ramp");
    report.add("step", step).add("rate", sizes["rate"]).add("clients_held", held);
    add_ms(report, "p95_ms", at_held.p95);
    add_ms(report, "p50_ms", at_held.p50);
    add_ms(report, "response_p95_ms", at_held.response_p95);
    report.add("stop", std::string_view(stop))
        .add("clients_tried", static_cast<std::int64_t>(ramp.size()));
    add_ms(report, "stop_p95_ms", at_stop.p95);
    finish_report(ctx, report);
    ramp.close();
}

}  // namespace

const Scenario kRampScenario{
    "ramp", "one room, steady broadcast, clients added in steps until p95 round trip > limit",
    kSizes, run};

}  // namespace bench
