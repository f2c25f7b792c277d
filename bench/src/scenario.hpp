// The scenarios parlo-bench can run, and the helpers they share.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "context.hpp"
#include "options.hpp"
#include "population.hpp"
#include "stats.hpp"

namespace bench {

struct Scenario {
    std::string_view name;
    std::string_view summary;
    std::span<const SizeOption> sizes;
    // Prints the one-line report; failed checks are counted in ctx.errors.
    void (*run)(Context& ctx, const Sizes& sizes);
};

extern const Scenario kConnectScenario;
extern const Scenario kFanoutScenario;
extern const Scenario kEchoScenario;
extern const Scenario kSlowConsumerScenario;
extern const Scenario kRampScenario;
extern const Scenario kPopulationScenario;

// Runs the loop until done() holds. Gives up after the phase limit, or earlier
// once checks have failed and the server has gone quiet.
bool await_quietly(Context& ctx, const Population& population, const std::function<bool()>& done);

// The same, recording a failure that names what was awaited, with progress().
bool wait_for(Context& ctx, const Population& population, const std::function<bool()>& done,
              std::string_view what, const std::function<std::string()>& progress);

// Starts the population's handshakes and waits until all are in their rooms.
bool enter_rooms(Context& ctx, Population& population);

// Adds the error count (and closes the report line).
void finish_report(Context& ctx, Report& report);

// "na" when the server's memory could not be read.
void add_kib(Report& report, std::string_view key, std::optional<long> kib);

}  // namespace bench
