// population: many logged-in clients held at once, spread over rooms of equal
// size, with a steady stream of roomMsg over all the rooms (one sender per
// room, round robin). Latency is roomMsg sent -> its copy at every member;
// every copy is checked as in fanout.
#include <algorithm>
#include <string>

#include <sys/resource.h>

#include "room_traffic.hpp"
#include "scenario.hpp"
#include "server_probe.hpp"

namespace bench {
namespace {

constexpr SizeOption kSizes[] = {
    {"clients", 50000, 2000, "clients held at once"},
    {"room-size", 50, 50, "members per room (rooms bench-r0 ...)"},
    {"rate", 1000, 200, "roomMsg per second over all rooms"},
    {"hold-ms", 10000, 3000, "how long the stream runs"},
};

// As many clients as this process may open sockets for, keeping a few
// descriptors spare; the server runs under the same limit.
std::int64_t clients_allowed(std::int64_t wanted) {
    constexpr std::int64_t kSpare = 100;
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return wanted;
    const auto allowed = static_cast<std::int64_t>(lim.rlim_cur) - kSpare;
    if (wanted <= allowed) return wanted;
    note("population: the open-files limit (" + std::to_string(lim.rlim_cur) + ") allows " +
         std::to_string(allowed) + " clients, not " + std::to_string(wanted));
    return allowed;
}

void run(Context& ctx, const Sizes& sizes) {
    const std::int64_t clients = clients_allowed(std::max<std::int64_t>(2, sizes["clients"]));
    const std::int64_t room_size = std::clamp<std::int64_t>(sizes["room-size"], 2, clients);
    const std::int64_t rooms = (clients + room_size - 1) / room_size;
    const std::int64_t rate = std::max<std::int64_t>(1, sizes["rate"]);
    const pid_t server = ctx.options.server_pid;

    Population population(ctx);
    for (std::int64_t i = 0; i < clients; ++i) population.add(numbered_room(i / room_size));
    RoomTraffic traffic(population, ctx.errors, {0, 0, 0});
    CpuMeter cpu(ctx.options.server_pids);

    auto rss_before = resident_kib(server);
    Micros started = now_us();
    bool in = enter_rooms(ctx, population);
    Micros entered = population.last_ready_at() - started;
    ctx.loop.run_for(millis_us(300));  // let the server finish its bookkeeping
    auto rss_held = resident_kib(server);
    if (in) {
        for (std::int64_t r = 0; r < rooms; ++r) traffic.add_sender(population[static_cast<std::size_t>(r * room_size)]);
        for (std::size_t i = 0; i < population.size(); ++i) traffic.add_receiver(population[i]);
        population.set_handler(&traffic);
        cpu.start();
        stream_for(ctx.loop, traffic, rate, millis_us(static_cast<double>(sizes["hold-ms"])));
        wait_for(ctx, population, [&] { return traffic.complete(); }, "the last copies",
                 [&] { return traffic.progress(); });
    }

    Report report("population");
    report.add("clients", clients).add("rooms", rooms).add("rate", rate)
        .add("held", static_cast<std::int64_t>(population.ready_count()))
        .add("logins_per_s", per_second(population.ready_count(), entered), 0)
        .add("notices", static_cast<std::int64_t>(traffic.deliveries()))
        .add("p50_us", traffic.delivery_latency().percentile(50))
        .add("p99_us", traffic.delivery_latency().percentile(99));
    cpu.report(report, "srv_cpu_ns_per_notice", traffic.deliveries());
    if (rss_before && rss_held)
        report.add("rss_per_conn_b", (*rss_held - *rss_before) * 1024 / clients);
    else
        report.add("rss_per_conn_b", std::string_view("na"));
    add_kib(report, "rss_kb", rss_held);
    finish_report(ctx, report);
    population.close_all();
}

}  // namespace

const Scenario kPopulationScenario{
    "population", "many clients held in rooms of equal size, a steady roomMsg stream; latency, CPU, memory",
    kSizes, run};

}  // namespace bench
