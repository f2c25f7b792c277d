/*
 * Drives a crowd of clients through connect, login and room entry, then hands their traffic to a
 * scenario's handler. pump opens connections up to the connect window; the connection callbacks
 * find their client by tag, which is its slot, and move its state forward. Whichever way a
 * handshake ends, it goes through handshake_over, which frees a place and pumps again. Room-entry
 * notices are counted alongside, and settle waits until the handshakes have ended and the expected
 * notices are in.
 */
#include "population.hpp"

#include <arpa/inet.h>

#include "requests.hpp"

namespace bench {
namespace {

constexpr std::uint64_t kLoginSid = 1;

// Loopback has about 28,000 ephemeral ports per source address: past that
// many clients, each further block connects from the next 127.0.0.x.
constexpr std::uint32_t kClientsPerSource = 20000;

in_addr source_for(const sockaddr_in& server, std::uint32_t slot) {
    in_addr none{};
    const std::uint32_t block = slot / kClientsPerSource;
    if (block == 0 || (ntohl(server.sin_addr.s_addr) >> 24) != 127) return none;
    in_addr from{};
    from.s_addr = htonl((127u << 24) | (1u + block % 250u));
    return from;
}
constexpr std::uint64_t kRoomLoginSid = 2;

std::string shorten(std::string_view raw) {
    constexpr std::size_t kMax = 200;
    if (raw.size() <= kMax) return std::string(raw);
    return std::string(raw.substr(0, kMax)) + "...";
}

bool is(const Frame& f, FrameKind kind, std::string_view action) {
    return f.kind == kind && f.action == action;
}

// A response counts only if it carries no error and repeats the sid of the request; a sid that
// does not parse is a refusal too.
bool accepted(const Frame& f, std::uint64_t sid) {
    std::uint64_t got = 0;
    return f.error() == 0 && f.sid_number(got) && got == sid;
}

}  // namespace

Population::Population(Context& ctx) : ctx_(ctx) {}

Population::~Population() = default;

// find turns an id into a slot by subtracting first_id_, so the ids of one population must be
// consecutive: nothing else may draw from ctx_.names between two calls. The returned reference
// survives later calls because the vector holds pointers.
Client& Population::add(std::string_view room, int rcvbuf) {
    auto c = std::make_unique<Client>();
    c->slot = static_cast<std::uint32_t>(clients_.size());
    c->id = ctx_.names.next_id();
    if (clients_.empty()) first_id_ = c->id;
    c->nick = ctx_.names.nick(c->id);
    c->room = room;
    c->rcvbuf = rcvbuf;
    clients_.push_back(std::move(c));
    return *clients_.back();
}

Client* Population::find(std::string_view nick) {
    auto id = ctx_.names.id_of(nick);
    // With first_id_ 101 and 10 clients, id 105 is slot 4, while 100 and 111 give null.
    if (!id || *id < first_id_ || *id - first_id_ >= clients_.size()) return nullptr;
    return clients_[*id - first_id_].get();
}

void Population::start() { pump(); }

void Population::pump() {
    while (next_queued_ < clients_.size() &&
           in_flight_ < static_cast<std::size_t>(ctx_.options.connect_window)) {
        // The index moves on before connecting, because a failed connect re-enters pump through
        // handshake_over and must find the next client there, not this one.
        Client& c = *clients_[next_queued_++];
        // The listener base is private, so the conversion has to happen here in a member;
        // make_unique could not do it.
        ConnectionListener& listener = *this;
        c.conn = std::make_unique<Connection>(ctx_.loop, listener, c.slot);
        if (ctx_.options.websocket) c.conn->use_websocket(ctx_.options.host);
        c.state = ClientState::connecting;
        // Counted before connect, since the failure path below takes it off again in
        // handshake_over.
        ++in_flight_;
        std::string error;
        const sockaddr_in& server = ctx_.server_for(c.slot);
        if (!c.conn->connect(server, source_for(server, c.slot), c.rcvbuf, error)) {
            ctx_.errors.fail(c.nick + ": " + error);
            c.state = ClientState::closed;
            handshake_over(c);
        }
    }
}

// Must run exactly once per started client: a second call would open the window too far and upset
// the total that settled compares with.
void Population::handshake_over(Client&) {
    --in_flight_;
    ++ended_;
    pump();
}

void Population::on_connected(Connection& conn) {
    Client& c = *clients_[conn.tag()];
    c.state = ClientState::logging_in;
    append_login(conn.out(), c.nick, ctx_.options.domain, ctx_.options.password, kLoginSid);
    conn.send_soon();
}

void Population::on_frame(Connection& conn, const Frame& f) {
    Client& c = *clients_[conn.tag()];
    last_frame_at_ = f.received_at;
    // Checked ahead of the state, as such a notice can arrive in any phase and would otherwise be
    // reported as unexpected.
    if (f.kind == FrameKind::received && ctx_.names.from_other_run(f.sent_from)) return stale(f);
    switch (c.state) {
    case ClientState::logging_in:
        if (is(f, FrameKind::response, "login")) return on_login(c, f);
        break;
    case ClientState::joining:
        if (is(f, FrameKind::response, "roomLogin")) return on_room_login(c, f);
        // Another client's entry can be announced before this one's own roomLogin response has
        // been handled.
        if (is(f, FrameKind::received, "roomLogin")) return count_entry_notice(c, f);
        break;
    case ClientState::ready:
        if (is(f, FrameKind::received, "roomLogin")) return count_entry_notice(c, f);
        if (handler_ && handler_->on_frame(c, f)) return;
        break;
    default:
        break;
    }
    unexpected(c, f);
}

void Population::stale(const Frame& f) {
    if (stale_notices_++ == 0)
        note("ignoring notices about clients of an earlier run, e.g. " + shorten(f.raw));
}

void Population::unexpected(Client& c, const Frame& f) {
    ctx_.errors.fail(c.nick + " got an unexpected frame: " + shorten(f.raw));
}

void Population::on_login(Client& c, const Frame& f) {
    if (!accepted(f, kLoginSid)) {
        ctx_.errors.fail(c.nick + ": login refused: " + shorten(f.raw));
        c.conn->close();
        c.state = ClientState::closed;
        return handshake_over(c);
    }
    // Without a room the client is ready after login and takes no part in the notice count.
    if (c.room.empty()) {
        c.state = ClientState::ready;
        ++ready_;
        last_ready_at_ = f.received_at;
        return handshake_over(c);
    }
    c.state = ClientState::joining;
    append_room_login(c.conn->out(), c.room, kRoomLoginSid);
    c.conn->send_soon();
}

void Population::on_room_login(Client& c, const Frame& f) {
    if (!accepted(f, kRoomLoginSid)) {
        ctx_.errors.fail(c.nick + ": roomLogin to " + c.room + " refused: " + shorten(f.raw));
        c.conn->close();
        c.state = ClientState::closed;
        return handshake_over(c);
    }
    RoomCount& room = rooms_[c.room];
    // For four clients this adds 0, 1, 2 and 3, so 6 in total. The sum does not depend on the
    // order in which the responses are handled, even if the server let them in differently.
    entry_notices_expected_ += room.joined;  // one notice to each member already in
    ++room.joined;
    c.state = ClientState::ready;
    ++ready_;
    last_ready_at_ = f.received_at;
    handshake_over(c);
}

// Accepts a notice only when sender, receiver and the named room agree. A rejected one is logged
// but not added to the seen count, so it cannot stand in for a notice that is still due.
void Population::count_entry_notice(Client& c, const Frame& f) {
    Client* who = find(f.sent_from);
    std::string_view room = find_attr(f.body, "room");
    if (!who || who == &c || who->room != c.room || room != c.room) {
        ctx_.errors.fail(c.nick + " (in " + c.room + ") got a stray room-entry notice: " +
                         shorten(f.raw));
        return;
    }
    // Of two members of a room, exactly one (the earlier) hears of the other.
    if (told_.test(c.slot, who->slot)) {
        ctx_.errors.fail(c.nick + " was told twice that " + who->nick + " entered " + c.room);
        return;
    }
    if (told_.test(who->slot, c.slot)) {
        ctx_.errors.fail(c.nick + " and " + who->nick + " were each told that the other entered " +
                         c.room);
        return;
    }
    told_.set(c.slot, who->slot);
    ++entry_notices_seen_;
}

void Population::on_closed(Connection& conn, std::string_view reason) {
    Client& c = *clients_[conn.tag()];
    ClientState was = c.state;
    // Set before anything else, with the old state kept in was. A client that was already closed,
    // by a refusal or by close_all, passes through without a failure.
    c.state = ClientState::closed;
    bool handshaking = was == ClientState::connecting || was == ClientState::logging_in ||
                       was == ClientState::joining;
    if (handshaking) {
        ctx_.errors.fail(c.nick + " lost its connection during login (" + std::string(reason) + ")");
        // A lost handshake still has to count as ended, or settle would wait for it until its
        // limit.
        return handshake_over(c);
    }
    if (was == ClientState::ready) {
        if (handler_ && handler_->on_closed(c, reason)) return;
        ctx_.errors.fail(c.nick + " lost its connection (" + std::string(reason) + ")");
    }
}

bool Population::settled() const {
    // The seen count can run ahead for a while: a member may hear of a newcomer before that
    // newcomer's response raises the expected count. Requiring the handshakes to be over first
    // keeps that from ending the wait early.
    return ended_ == clients_.size() && entry_notices_seen_ >= entry_notices_expected_;
}

// True does not mean that everyone got in, because failed handshakes count as ended; ready_count
// tells how many succeeded.
bool Population::settle(Micros limit) {
    return ctx_.loop.run_until([this] { return settled(); }, limit);
}

std::string Population::progress() const {
    return "in room " + std::to_string(ready_) + "/" + std::to_string(clients_.size()) +
           ", handshakes in flight " + std::to_string(in_flight_) + ", room-entry notices " +
           std::to_string(entry_notices_seen_) + "/" + std::to_string(entry_notices_expected_);
}

void Population::close_all() {
    for (auto& c : clients_) {
        // Clients still in the queue have no connection yet.
        if (c->conn) c->conn->close();
        c->state = ClientState::closed;
    }
}

}  // namespace bench
