// slowconsumer: the same room traffic twice, first with every member reading,
// then with one extra member that never reads (tiny receive buffer). The others'
// delivery rate should hold up; the server may drop the stalled member (we see
// EOF/reset on its socket, or its leave notice at the others), and its memory
// should not grow without bound.
#include <algorithm>

#include "room_traffic.hpp"
#include "scenario.hpp"
#include "server_probe.hpp"

namespace bench {
namespace {

constexpr SizeOption kSizes[] = {
    {"members", 20, 8, "members that read"},
    {"senders", 5, 4, "senders among them"},
    {"messages", 4000, 5000, "roomMsg per sender"},
    {"window", 8, 8, "unanswered roomMsg per sender"},
    {"payload", 1024, 1024, "padding bytes per message"},
    {"rcvbuf", 4096, 4096, "SO_RCVBUF of the stalled member"},
    {"drain-ms", 3000, 2000, "time given afterwards to learn the stalled member's fate"},
};

struct PhaseResult {
    double notices_per_s = 0;
    std::optional<long> rss_start;
    std::optional<long> rss_peak;
    std::optional<long> rss_end;
    bool dropped = false;
    std::string seen;  // how the drop showed: eof / reset / notice
    std::int64_t leave_notices = 0;
};

TrafficConfig traffic_config(const Sizes& sizes) {
    return {static_cast<std::uint64_t>(sizes["messages"]),
            static_cast<std::uint32_t>(std::max<std::int64_t>(1, sizes["window"])),
            static_cast<std::size_t>(sizes["payload"])};
}

// After the others are done: read what the stalled member was left with, to
// tell whether the server kept it (everything arrives) or dropped it (EOF).
void learn_fate(Context& ctx, RoomTraffic& traffic, Client& stalled,
                std::int64_t members, Micros limit, PhaseResult& out) {
    if (stalled.conn->open()) stalled.conn->set_reading(true);
    auto settled = [&] {
        bool gone = !stalled.conn->open();
        bool notices_in = traffic.leave_notices() >= static_cast<std::uint64_t>(members);
        return gone ? notices_in : traffic.has_everything(stalled);
    };
    ctx.loop.run_until(settled, limit);

    out.leave_notices = static_cast<std::int64_t>(traffic.leave_notices());
    out.dropped = traffic.dropped() || traffic.leave_notices() > 0;
    if (traffic.dropped()) out.seen = traffic.drop_reason() == "eof" ? "eof" : "reset";
    if (traffic.leave_notices() > 0) out.seen += out.seen.empty() ? "notice" : "+notice";
    if (out.seen.empty()) out.seen = "none";

    if (out.dropped && out.leave_notices != members)
        ctx.errors.fail("the stalled member was dropped but " + std::to_string(out.leave_notices) +
                        " of " + std::to_string(members) + " members got its leave notice");
    if (!out.dropped && !traffic.has_everything(stalled))
        ctx.errors.fail("the stalled member was neither dropped nor given every message");
}

PhaseResult run_phase(Context& ctx, const Sizes& sizes, std::string_view room, bool with_stalled) {
    const std::int64_t members = std::max<std::int64_t>(2, sizes["members"]);
    const std::int64_t senders = std::clamp<std::int64_t>(sizes["senders"], 1, members);
    PhaseResult result;

    Population population(ctx);
    for (std::int64_t m = 0; m < members; ++m) population.add(room);
    Client* stalled = with_stalled ? &population.add(room, static_cast<int>(sizes["rcvbuf"])) : nullptr;
    if (!enter_rooms(ctx, population)) return result;

    RoomTraffic traffic(population, ctx.errors, traffic_config(sizes));
    for (std::int64_t s = 0; s < senders; ++s) traffic.add_sender(population[static_cast<std::size_t>(s)]);
    for (std::int64_t m = 0; m < members; ++m) traffic.add_receiver(population[static_cast<std::size_t>(m)]);
    if (stalled) {
        traffic.add_receiver(*stalled, false);
        traffic.allow_leave(*stalled);
        stalled->conn->set_reading(false);
    }
    population.set_handler(&traffic);

    RssSampler rss(ctx.loop, ctx.options.server_pid, millis_us(50));
    Micros started = now_us();
    traffic.start();
    wait_for(ctx, population, [&] { return traffic.finished(); }, "the roomMsg traffic",
             [&] { return traffic.progress(); });
    result.notices_per_s = per_second(traffic.deliveries(), traffic.last_activity() - started);
    result.rss_end = rss.sample();
    result.rss_start = rss.start();
    result.rss_peak = rss.peak();

    if (stalled)
        learn_fate(ctx, traffic, *stalled, members, millis_us(static_cast<double>(sizes["drain-ms"])),
                   result);
    population.close_all();
    return result;
}

std::optional<long> growth(std::optional<long> from, std::optional<long> to) {
    if (!from || !to) return std::nullopt;
    return *to - *from;
}

void run(Context& ctx, const Sizes& sizes) {
    // Separate rooms, so that leave notices of the first crowd cannot reach the second.
    PhaseResult base = run_phase(ctx, sizes, numbered_room(0), false);
    ctx.loop.run_for(millis_us(300));
    PhaseResult slow = run_phase(ctx, sizes, kSlowRoom, true);

    Report report("slowconsumer");
    report.add("members", sizes["members"]).add("senders", sizes["senders"])
        .add("messages", sizes["messages"]).add("payload", sizes["payload"])
        .add("base_notices_per_s", base.notices_per_s, 0)
        .add("notices_per_s", slow.notices_per_s, 0)
        .add("rate_ratio", base.notices_per_s > 0 ? slow.notices_per_s / base.notices_per_s : 0.0, 2)
        .add("dropped", static_cast<std::int64_t>(slow.dropped))
        .add("drop_seen", std::string_view(slow.seen))
        .add("leave_notices", slow.leave_notices);
    add_kib(report, "rss_growth_kb", growth(slow.rss_start, slow.rss_peak));
    add_kib(report, "rss_end_growth_kb", growth(slow.rss_start, slow.rss_end));
    add_kib(report, "base_rss_growth_kb", growth(base.rss_start, base.rss_peak));
    finish_report(ctx, report);
}

}  // namespace

const Scenario kSlowConsumerScenario{
    "slowconsumer", "one member never reads; the others' rate, whether it is dropped, server memory",
    kSizes, run};

}  // namespace bench
