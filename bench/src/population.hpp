// A crowd of bench clients. It connects them (a bounded number of handshakes at
// a time), logs them in, puts each into its room, and checks the room-entry
// notices: of two members of a room, exactly one - the one that was in first -
// hears of the other, so a room that m clients entered (nobody leaving) sees
// m*(m-1)/2 of them. Frames past the handshake go to the scenario's
// TrafficHandler; anything nobody expects is a failure. Notices about clients
// of an earlier run (another nickname prefix) are ignored.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "connection.hpp"
#include "context.hpp"
#include "pair_bits.hpp"

namespace bench {

enum class ClientState { queued, connecting, logging_in, joining, ready, closed };

struct Client {
    std::uint32_t slot = 0;
    std::uint32_t id = 0;
    std::string nick;
    std::string room;
    int rcvbuf = 0;
    ClientState state = ClientState::queued;
    std::unique_ptr<Connection> conn;
};

class TrafficHandler {
public:
    // False when the frame is not one this handler expects.
    virtual bool on_frame(Client& client, const Frame& frame) = 0;
    // True when losing this client is expected.
    virtual bool on_closed(Client& client, std::string_view reason) = 0;

protected:
    ~TrafficHandler() = default;
};

class Population final : private ConnectionListener {
public:
    explicit Population(Context& ctx);
    ~Population();
    Population(const Population&) = delete;
    Population& operator=(const Population&) = delete;

    // Queues a client for the room; rcvbuf > 0 shrinks its socket receive buffer.
    Client& add(std::string_view room, int rcvbuf = 0);
    // Starts the queued clients' handshakes.
    void start();
    // Runs the loop until every handshake has ended and every room-entry notice
    // arrived. False on timeout; the caller decides whether that is a failure.
    bool settle(Micros limit);
    std::string progress() const;

    void set_handler(TrafficHandler* handler) { handler_ = handler; }
    void close_all();

    std::size_t size() const { return clients_.size(); }
    Client& operator[](std::size_t slot) { return *clients_[slot]; }
    Client* find(std::string_view nick);
    std::size_t ready_count() const { return ready_; }
    Micros last_ready_at() const { return last_ready_at_; }
    Micros last_frame_at() const { return last_frame_at_; }

private:
    struct RoomCount {
        std::uint64_t joined = 0;
    };

    void on_connected(Connection& conn) override;
    void on_frame(Connection& conn, const Frame& frame) override;
    void on_closed(Connection& conn, std::string_view reason) override;

    void on_login(Client& c, const Frame& f);
    void on_room_login(Client& c, const Frame& f);
    void count_entry_notice(Client& c, const Frame& f);
    void stale(const Frame& f);
    void unexpected(Client& c, const Frame& f);
    void handshake_over(Client& c);
    void pump();
    bool settled() const;

    Context& ctx_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::uint32_t first_id_ = 0;
    std::size_t next_queued_ = 0;
    std::size_t in_flight_ = 0;
    std::size_t ready_ = 0;
    std::size_t ended_ = 0;  // handshakes over, either way
    Micros last_ready_at_ = 0;
    Micros last_frame_at_ = 0;
    std::unordered_map<std::string, RoomCount> rooms_;
    std::uint64_t entry_notices_expected_ = 0;
    std::uint64_t entry_notices_seen_ = 0;
    std::uint64_t stale_notices_ = 0;
    PairBits told_;  // (a, b): a was told that b entered
    TrafficHandler* handler_ = nullptr;
};

}  // namespace bench
