// connect: N clients connect, log in and enter rooms; how fast, how much
// server memory each costs, and echo latency while they are all held.
#include <algorithm>

#include "echo_driver.hpp"
#include "scenario.hpp"
#include "server_probe.hpp"

namespace bench {
namespace {

constexpr SizeOption kSizes[] = {
    {"clients", 2000, 200, "clients that connect, log in and enter a room"},
    {"rooms", 50, 10, "rooms they spread over (bench-r0 ...)"},
    {"probe-clients", 5, 3, "held clients doing echoes once all are in"},
    {"probe-echoes", 1000, 200, "sequential echoes per probe client"},
};

void run(Context& ctx, const Sizes& sizes) {
    const std::int64_t clients = std::max<std::int64_t>(1, sizes["clients"]);
    const std::int64_t rooms = std::clamp<std::int64_t>(sizes["rooms"], 1, kNumberedRooms);
    // No more probes than clients, which keeps the indices picked below distinct.
    const std::int64_t probes = std::clamp<std::int64_t>(sizes["probe-clients"], 1, clients);
    const pid_t server = ctx.options.server_pid;

    Population population(ctx);
    // Deals the clients out in turn: 2000 over 50 rooms puts 40 in each.
    for (std::int64_t i = 0; i < clients; ++i) population.add(numbered_room(i % rooms));

    // Read before enter_rooms starts the handshakes, so that the difference to rss_after covers
    // what the logins cost.
    auto rss_before = resident_kib(server);
    CpuMeter cpu(ctx.options.server_pids);
    cpu.start();
    Micros started = now_us();
    bool in = enter_rooms(ctx, population);
    // Ends at the last client to become ready, not at the return of enter_rooms, so a wait that
    // times out does not stretch the span.
    Micros span = population.last_ready_at() - started;
    Report report("connect");
    // The meter reads the CPU time at this call, so it comes before the pause and the echoes,
    // which would otherwise be charged to the logins.
    cpu.report(report, "srv_cpu_ns_per_login", population.ready_count());
    ctx.loop.run_for(millis_us(300));  // let the server finish its bookkeeping
    auto rss_after = resident_kib(server);

    // Built even when the logins fail, since the report below reads its latency either way.
    EchoDriver probe(ctx.errors, static_cast<std::uint64_t>(sizes["probe-echoes"]), 0);
    if (in) {
        // Spreads the probes evenly over the population: 5 probes among 2000 clients take indices
        // 0, 400, 800, 1200 and 1600.
        for (std::int64_t k = 0; k < probes; ++k) probe.add(population[static_cast<std::size_t>(k * clients / probes)]);
        population.set_handler(&probe);
        probe.start();
        wait_for(ctx, population, [&] { return probe.finished(); }, "the echo probe",
                 [&] { return probe.progress(); });
    }

    report.add("clients", clients)
        .add("logins_per_s", per_second(population.ready_count(), span), 0);
    // Multiplies before dividing to keep the precision: a growth of 8000 KiB over 2000 clients
    // gives 4096 bytes each.
    if (rss_before && rss_after)
        report.add("rss_per_conn_b", (*rss_after - *rss_before) * 1024 / clients);
    else
        report.add("rss_per_conn_b", std::string_view("na"));
    add_kib(report, "rss_kb", rss_after);
    report.add("echo_p50_us", probe.latency().percentile(50))
        .add("echo_p99_us", probe.latency().percentile(99));
    finish_report(ctx, report);
    population.close_all();
}

}  // namespace

const Scenario kConnectScenario{
    "connect", "clients log in and enter rooms; login rate, server memory per client, echo latency",
    kSizes, run};

}  // namespace bench
