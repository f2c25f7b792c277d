// fanout: rooms x members, a few senders per room, each keeping a bounded
// window of unanswered roomMsg; every member checks every copy.
#include <algorithm>

#include "room_traffic.hpp"
#include "scenario.hpp"
#include "server_probe.hpp"

namespace bench {
namespace {

constexpr SizeOption kSizes[] = {
    {"rooms", 10, 4, "rooms (bench-r0 ...), at most 50"},
    {"members", 20, 10, "members per room"},
    {"senders", 5, 3, "senders per room (they are members too)"},
    {"messages", 1000, 200, "roomMsg per sender"},
    {"window", 8, 8, "unanswered roomMsg per sender"},
    {"payload", 0, 0, "padding bytes per message"},
};

void run(Context& ctx, const Sizes& sizes) {
    const std::int64_t rooms = std::clamp<std::int64_t>(sizes["rooms"], 1, kNumberedRooms);
    const std::int64_t members = std::max<std::int64_t>(2, sizes["members"]);
    // Senders are picked from the members, so more senders than members would make the index below
    // run into the next room.
    const std::int64_t senders = std::clamp<std::int64_t>(sizes["senders"], 1, members);

    Population population(ctx);
    // Adds the clients room by room, so room r owns the indices from r * members up to the next
    // multiple. The choice of senders relies on this layout: with 20 members and 5 senders, room 3
    // sends from clients 60 to 64.
    for (std::int64_t r = 0; r < rooms; ++r)
        for (std::int64_t m = 0; m < members; ++m) population.add(numbered_room(r));

    // The window is at least 1, because each later message is sent by the response to an earlier
    // one; with nothing outstanding the traffic would never get going.
    RoomTraffic traffic(population, ctx.errors,
                        {static_cast<std::uint64_t>(sizes["messages"]),
                         static_cast<std::uint32_t>(std::max<std::int64_t>(1, sizes["window"])),
                         static_cast<std::size_t>(sizes["payload"])});
    Micros span = 0;
    CpuMeter cpu(ctx.options.server_pids);
    if (enter_rooms(ctx, population)) {
        // All senders go in before the first receiver, as RoomTraffic requires: a receiver's
        // expectations are set up for the senders of its room when it is added.
        for (std::int64_t r = 0; r < rooms; ++r)
            for (std::int64_t s = 0; s < senders; ++s)
                traffic.add_sender(population[static_cast<std::size_t>(r * members + s)]);
        // Senders receive too, so each roomMsg counts once per member: 10 rooms with 5 senders of
        // 1000 messages make 50,000 roomMsg and, with 20 members, 1,000,000 notices.
        for (std::size_t i = 0; i < population.size(); ++i) traffic.add_receiver(population[i]);
        population.set_handler(&traffic);

        Micros started = now_us();
        cpu.start();
        traffic.start();
        wait_for(ctx, population, [&] { return traffic.finished(); }, "the roomMsg traffic",
                 [&] { return traffic.progress(); });
        // Taken from the traffic itself, so idle time at the end of a failed wait does not lower
        // the rates.
        span = traffic.last_activity() - started;
    }

    Report report("fanout");
    report.add("rooms", rooms).add("members", members).add("senders", senders)
        .add("messages", sizes["messages"])
        .add("notices", static_cast<std::int64_t>(traffic.deliveries()))
        .add("notices_per_s", per_second(traffic.deliveries(), span), 0)
        .add("roommsg_per_s", per_second(traffic.responses(), span), 0)
        .add("p50_us", traffic.notice_latency().percentile(50))
        .add("p99_us", traffic.notice_latency().percentile(99));
    // The cost is per delivered copy, not per roomMsg sent.
    cpu.report(report, "srv_cpu_ns_per_notice", traffic.deliveries());
    finish_report(ctx, report);
    population.close_all();
}

}  // namespace

const Scenario kFanoutScenario{
    "fanout", "roomMsg to R rooms x M members from S senders each; notices/s and latency",
    kSizes, run};

}  // namespace bench
