// Sequential echo round trips: each client sends the next echo when the
// previous answer is back, and checks that the answer carries its own text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "population.hpp"
#include "stats.hpp"

namespace bench {

class EchoDriver final : public TrafficHandler {
public:
    EchoDriver(ErrorLog& errors, std::uint64_t per_client, std::size_t payload);

    void add(Client& client);
    void start();
    bool finished() const { return answered_ == expected_; }
    std::string progress() const;

    std::uint64_t round_trips() const { return answered_; }
    Micros last_answer_at() const { return last_answer_at_; }
    LatencyRecorder& latency() { return latency_; }

    bool on_frame(Client& client, const Frame& frame) override;
    bool on_closed(Client&, std::string_view) override { return false; }

private:
    struct Echoer {
        Client* client = nullptr;
        std::uint64_t seq = 0;
        Micros sent_at = 0;
    };

    void send(Echoer& e);

    ErrorLog& errors_;
    std::uint64_t per_client_;
    std::size_t payload_;
    std::vector<Echoer> echoers_;
    std::vector<std::int32_t> echoer_of_slot_;
    std::string expected_text_;
    std::uint64_t expected_ = 0;
    std::uint64_t answered_ = 0;
    Micros last_answer_at_ = 0;
    LatencyRecorder latency_;
};

}  // namespace bench
