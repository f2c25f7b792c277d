// echo: C clients doing sequential echo round trips.
#include <algorithm>

#include "echo_driver.hpp"
#include "scenario.hpp"
#include "server_probe.hpp"

namespace bench {
namespace {

constexpr SizeOption kSizes[] = {
    {"clients", 50, 10, "clients, each with one echo outstanding"},
    {"echoes", 2000, 500, "round trips per client"},
    {"payload", 0, 0, "padding bytes per echo"},
};

void run(Context& ctx, const Sizes& sizes) {
    const std::int64_t clients = std::max<std::int64_t>(1, sizes["clients"]);

    Population population(ctx);
    for (std::int64_t i = 0; i < clients; ++i) population.add(kEchoRoom);

    // Lives outside the branch below because the report reads its counts and latency even when the
    // clients never got into their room.
    EchoDriver driver(ctx.errors, static_cast<std::uint64_t>(sizes["echoes"]),
                      static_cast<std::size_t>(sizes["payload"]));
    Micros span = 0;
    CpuMeter cpu(ctx.options.server_pids);
    if (enter_rooms(ctx, population)) {
        for (std::size_t i = 0; i < population.size(); ++i) driver.add(population[i]);
        // Has to be in place before start() sends the first echoes, or their answers would not
        // reach the driver.
        population.set_handler(&driver);
        Micros started = now_us();
        // Started only after the logins, so that their CPU time stays out of the cost per round
        // trip.
        cpu.start();
        driver.start();
        wait_for(ctx, population, [&] { return driver.finished(); }, "the echoes",
                 [&] { return driver.progress(); });
        // Measured to the last answer instead of the end of the wait; otherwise the idle seconds
        // before giving up would lower the rate.
        span = driver.last_answer_at() - started;
    }

    Report report("echo");
    report.add("clients", clients)
        .add("round_trips", static_cast<std::int64_t>(driver.round_trips()))
        .add("round_trips_per_s", per_second(driver.round_trips(), span), 0)
        .add("p50_us", driver.latency().percentile(50))
        .add("p99_us", driver.latency().percentile(99));
    // Reads the CPU time now, hence before close_all(), and prints "na" when there were no round
    // trips.
    cpu.report(report, "srv_cpu_ns_per_round_trip", driver.round_trips());
    finish_report(ctx, report);
    population.close_all();
}

}  // namespace

const Scenario kEchoScenario{"echo", "sequential echo round trips; rate and latency", kSizes, run};

}  // namespace bench
