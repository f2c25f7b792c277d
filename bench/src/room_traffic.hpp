// roomMsg traffic and its checks. Senders put "S<id>:<seq>" in every message;
// every receiver must get each message of each sender in its room exactly once
// and in order, the sender included, and the sender's own copy must come before
// its response. Latency is taken three ways: send -> the sender's own copy,
// send -> the response, and send -> each counted receiver's copy.
//
// Register senders before the receivers of their room. A receiver expects what
// its room's senders send from the moment it is added.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "population.hpp"
#include "stats.hpp"

namespace bench {

struct TrafficConfig {
    std::uint64_t messages = 0;  // per sender with start(); 0 = sent one by one with send_one()
    std::uint32_t window = 8;    // unanswered roomMsg per sender with start()
    std::size_t payload = 0;     // padding bytes in each message
};

class RoomTraffic final : public TrafficHandler {
public:
    RoomTraffic(Population& population, ErrorLog& errors, TrafficConfig config);

    void add_sender(Client& client);
    // counted = false: the receiver's copies are checked but not waited for.
    void add_receiver(Client& client, bool counted = true);
    // This client may be dropped by the server, and its leave notice is allowed.
    void allow_leave(Client& client);

    // Every sender fills its window; each response sends the next message
    // until config.messages are out.
    void start();
    void send_one(std::size_t sender);
    std::size_t senders() const { return senders_.size(); }
    std::uint64_t unanswered() const { return pending_responses_; }

    // Everything sent so far is answered and delivered to every counted receiver.
    bool complete() const { return pending_responses_ == 0 && pending_deliveries_ == 0; }
    bool finished() const;  // start() mode: all messages out and complete
    std::string progress() const;
    // Whether a receiver holds every message sent so far.
    bool has_everything(const Client& client) const;

    std::uint64_t deliveries() const { return deliveries_; }  // counted receivers only
    std::uint64_t responses() const { return responses_; }
    std::uint64_t leave_notices() const { return leave_notices_; }
    bool dropped() const { return dropped_; }
    const std::string& drop_reason() const { return drop_reason_; }
    Micros last_activity() const { return last_activity_; }
    LatencyRecorder& notice_latency() { return notice_latency_; }
    LatencyRecorder& response_latency() { return response_latency_; }
    LatencyRecorder& delivery_latency() { return delivery_latency_; }

    bool on_frame(Client& client, const Frame& frame) override;
    bool on_closed(Client& client, std::string_view reason) override;

private:
    static constexpr std::uint64_t kNotInRoom = std::numeric_limits<std::uint64_t>::max();
    static constexpr std::int32_t kNone = -1;

    struct Sender {
        Client* client = nullptr;
        std::uint64_t next_seq = 0;
        std::uint64_t next_response = 0;
        std::uint32_t audience = 0;     // counted receivers in its room
        std::vector<Micros> sent_at;    // indexed by seq
    };
    struct Receiver {
        Client* client = nullptr;
        bool counted = true;
        std::vector<std::uint64_t> expected;  // next seq per sender, kNotInRoom for other rooms
        std::vector<std::uint32_t> left;      // ids whose leave notice arrived
    };

    bool on_room_msg(Client& client, const Frame& frame);
    bool on_response(Client& client, const Frame& frame);
    bool on_leave(Client& client, const Frame& frame);
    std::int32_t& index_of(std::vector<std::int32_t>& table, const Client& client);
    std::int32_t lookup(const std::vector<std::int32_t>& table, const Client& client) const;
    bool may_leave(const Client& client) const;

    Population& population_;
    ErrorLog& errors_;
    TrafficConfig config_;
    std::vector<Sender> senders_;
    std::vector<Receiver> receivers_;
    std::vector<std::int32_t> sender_of_slot_;
    std::vector<std::int32_t> receiver_of_slot_;
    std::vector<std::uint32_t> may_leave_;  // slots
    std::string scratch_;

    std::uint64_t pending_responses_ = 0;
    std::uint64_t pending_deliveries_ = 0;
    std::uint64_t deliveries_ = 0;
    std::uint64_t responses_ = 0;
    std::uint64_t leave_notices_ = 0;
    bool dropped_ = false;
    std::string drop_reason_;
    Micros last_activity_ = 0;
    LatencyRecorder notice_latency_;
    LatencyRecorder response_latency_;
    LatencyRecorder delivery_latency_;
};

// Sends `rate` roomMsg per second for `span`, round robin over the senders,
// open loop (with a cap on the backlog, so that a stuck server does not make
// us queue forever). Returns without waiting for the last copies.
void stream_for(EventLoop& loop, RoomTraffic& traffic, std::int64_t rate, Micros span);

}  // namespace bench
