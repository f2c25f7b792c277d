/*
 * Sends numbered messages from chosen clients and checks that each registered receiver gets those
 * of its room once, in order and unaltered. send_one stamps a message and raises the pending
 * counts; on_room_msg and on_response bring them down and record latencies. With a message limit,
 * start fills a window per sender and responses refill it; without one, stream_for sets the pace.
 * Handlers return false for frames that are not theirs, which Population reports, and true once
 * they have dealt with a frame, even if that meant logging an error.
 */
#include "room_traffic.hpp"

#include <algorithm>

#include "requests.hpp"
#include "tags.hpp"

namespace bench {

RoomTraffic::RoomTraffic(Population& population, ErrorLog& errors, TrafficConfig config)
    : population_(population), errors_(errors), config_(config) {}

// Grows the table on demand, filling gaps with kNone. The reference is good only until the table
// grows again.
std::int32_t& RoomTraffic::index_of(std::vector<std::int32_t>& table, const Client& client) {
    if (table.size() <= client.slot) table.resize(client.slot + 1, kNone);
    return table[client.slot];
}

std::int32_t RoomTraffic::lookup(const std::vector<std::int32_t>& table, const Client& client) const {
    return client.slot < table.size() ? table[client.slot] : kNone;
}

// Add the senders before the receivers: a receiver's expected list gets one entry per sender known
// at that moment and is later indexed by sender number.
void RoomTraffic::add_sender(Client& client) {
    index_of(sender_of_slot_, client) = static_cast<std::int32_t>(senders_.size());
    senders_.emplace_back().client = &client;
}

void RoomTraffic::add_receiver(Client& client, bool counted) {
    Receiver r;
    r.client = &client;
    r.counted = counted;
    r.expected.reserve(senders_.size());
    for (Sender& s : senders_) {
        bool same_room = s.client->room == client.room;
        // Starting from next_seq lets a receiver join midway: if the sender has used 0 to 6, the
        // first copy awaited is 7.
        r.expected.push_back(same_room ? s.next_seq : kNotInRoom);
        // The audience is the number of copies one message adds to the pending deliveries, so
        // uncounted receivers stay out of it.
        if (same_room && counted) ++s.audience;
    }
    index_of(receiver_of_slot_, client) = static_cast<std::int32_t>(receivers_.size());
    receivers_.push_back(std::move(r));
}

void RoomTraffic::allow_leave(Client& client) { may_leave_.push_back(client.slot); }

bool RoomTraffic::may_leave(const Client& client) const {
    return std::find(may_leave_.begin(), may_leave_.end(), client.slot) != may_leave_.end();
}

void RoomTraffic::start() {
    for (std::size_t i = 0; i < senders_.size(); ++i) {
        // With a window of 4 and 10 messages, 4 go out here and on_response sends the other 6 one
        // by one. A limit of 0 sends nothing here.
        for (std::uint32_t w = 0; w < config_.window && senders_[i].next_seq < config_.messages; ++w)
            send_one(i);
    }
}

void RoomTraffic::send_one(std::size_t index) {
    Sender& s = senders_[index];
    // Leaves before a number is taken, so a closed connection makes no gap in the sequence.
    if (!s.client->conn || !s.client->conn->open()) return;
    std::uint64_t seq = s.next_seq++;
    // Pushed together with the increment above, which keeps sent_at[seq] the send time of message
    // seq.
    s.sent_at.push_back(now_us());
    scratch_.clear();
    append_tag(scratch_, Tag{'S', s.client->id, seq, config_.payload});
    // The same number travels twice: in the tag for the receivers, and as sid for the response to
    // the sender.
    append_room_msg(s.client->conn->out(), seq, scratch_);
    s.client->conn->send_soon();
    ++pending_responses_;
    pending_deliveries_ += s.audience;
}

bool RoomTraffic::finished() const {
    for (const Sender& s : senders_)
        if (s.next_seq < config_.messages) return false;
    return complete();
}

bool RoomTraffic::has_everything(const Client& client) const {
    std::int32_t r = lookup(receiver_of_slot_, client);
    if (r == kNone) return false;
    const Receiver& rec = receivers_[static_cast<std::size_t>(r)];
    // Up to date means that the next number awaited equals the next one to be sent, for the
    // senders in this client's room. A client that is no receiver yields false.
    for (std::size_t i = 0; i < senders_.size(); ++i)
        if (rec.expected[i] != kNotInRoom && rec.expected[i] != senders_[i].next_seq) return false;
    return true;
}

std::string RoomTraffic::progress() const {
    return "unanswered roomMsg " + std::to_string(pending_responses_) + ", undelivered copies " +
           std::to_string(pending_deliveries_) + ", delivered " + std::to_string(deliveries_);
}

bool RoomTraffic::on_frame(Client& client, const Frame& frame) {
    // Set before dispatch, because the handlers below compute their latencies from it.
    last_activity_ = frame.received_at;
    if (frame.kind == FrameKind::received) {
        if (frame.action == "roomMsg") return on_room_msg(client, frame);
        if (frame.action == "disconnect") return on_leave(client, frame);
        return false;
    }
    if (frame.kind == FrameKind::response && frame.action == "roomMsg")
        return on_response(client, frame);
    return false;
}

bool RoomTraffic::on_room_msg(Client& client, const Frame& frame) {
    std::int32_t r = lookup(receiver_of_slot_, client);
    Tag tag;
    Client* from = population_.find(frame.sent_from);
    if (r == kNone || !parse_tag(frame.data, tag) || tag.kind != 'S' || !from ||
        from->id != tag.client)
        return false;
    std::int32_t s = lookup(sender_of_slot_, *from);
    if (s == kNone) return false;
    Receiver& rec = receivers_[static_cast<std::size_t>(r)];
    std::uint64_t& expected = rec.expected[static_cast<std::size_t>(s)];
    std::string where = client.nick + " from " + from->nick;
    if (expected == kNotInRoom) {
        errors_.fail(where + ": message from another room (" + client.room + " vs " +
                     from->room + ")");
        return true;
    }
    if (tag.padding != config_.payload) {
        errors_.fail(where + ": message text altered: " + std::string(frame.data.substr(0, 60)));
        // The expected number stays put here, so the sender's next message will show up as a gap
        // as well.
        return true;
    }
    if (tag.seq != expected) {
        if (tag.seq > expected)
            errors_.fail(where + ": missing seq " + std::to_string(expected) + ".." +
                         std::to_string(tag.seq - 1));
        else
            errors_.fail(where + ": seq " + std::to_string(tag.seq) +
                         " again or out of order (expected " + std::to_string(expected) + ")");
        // If 5 was due and 8 arrives, 5..7 are reported and 9 is due next; a late 3 leaves 5 in
        // place. Neither case lowers the pending deliveries, so they stay above zero after a loss
        // to a counted receiver.
        expected = std::max(expected, tag.seq + 1);
        return true;
    }
    ++expected;
    Micros latency = last_activity_ - senders_[static_cast<std::size_t>(s)].sent_at[tag.seq];
    // Mirrors the audience count: uncounted receivers have their order checked but must not lower
    // a total they never raised.
    if (rec.counted) {
        ++deliveries_;
        --pending_deliveries_;
        delivery_latency_.add(latency);
    }
    if (from == &client) notice_latency_.add(latency);
    return true;
}

bool RoomTraffic::on_response(Client& client, const Frame& frame) {
    std::int32_t s = lookup(sender_of_slot_, client);
    std::uint64_t seq = 0;
    if (s == kNone || !frame.sid_number(seq)) return false;
    Sender& snd = senders_[static_cast<std::size_t>(s)];
    // Responses are due in sending order. The second test rejects a sid that was never sent, which
    // also keeps the sent_at lookup below in range.
    if (seq != snd.next_response || seq >= snd.next_seq) {
        errors_.fail(client.nick + ": roomMsg response sid=" + std::string(frame.sid) +
                     " where sid=" + std::to_string(snd.next_response) + " was due");
        return true;
    }
    ++snd.next_response;
    ++responses_;
    // An answer with an error code is still an answer, so it lowers the count before the error is
    // logged.
    --pending_responses_;
    if (frame.error() != 0)
        errors_.fail(client.nick + ": roomMsg sid=" + std::to_string(seq) +
                     " answered errorCode=" + std::string(frame.error_code));
    std::int32_t r = lookup(receiver_of_slot_, client);
    // Once the sender has its own copy of message 4, 5 is expected; a value of 4 or less when
    // response 4 arrives means that the copy has not come yet.
    if (r != kNone && receivers_[static_cast<std::size_t>(r)].expected[static_cast<std::size_t>(s)] <= seq)
        errors_.fail(client.nick + ": roomMsg sid=" + std::to_string(seq) +
                     " answered before the sender got its own copy");
    response_latency_.add(last_activity_ - snd.sent_at[seq]);
    // One answer releases one message, which keeps the window full until the limit is reached.
    if (config_.messages > 0 && snd.next_seq < config_.messages) send_one(static_cast<std::size_t>(s));
    return true;
}

bool RoomTraffic::on_leave(Client& client, const Frame& frame) {
    Client* who = population_.find(frame.sent_from);
    std::int32_t r = lookup(receiver_of_slot_, client);
    // Returning false makes Population report the notice, so only clients named through
    // allow_leave may depart, and only from the receiver's own room.
    if (!who || r == kNone || !may_leave(*who) || who->room != client.room) return false;
    auto& left = receivers_[static_cast<std::size_t>(r)].left;
    if (std::find(left.begin(), left.end(), who->id) != left.end()) {
        errors_.fail(client.nick + ": second leave notice for " + who->nick);
        return true;
    }
    left.push_back(who->id);
    ++leave_notices_;
    return true;
}

bool RoomTraffic::on_closed(Client& client, std::string_view reason) {
    // False makes Population log the loss as a failure; for a client allowed to leave, the reason
    // is kept instead.
    if (!may_leave(client)) return false;
    dropped_ = true;
    drop_reason_ = reason;
    return true;
}

// Sends at a fixed rate, round robin over the senders, whether or not answers keep up. There must
// be at least one sender, as the modulo divides by their number.
void stream_for(EventLoop& loop, RoomTraffic& traffic, std::int64_t rate, Micros span) {
    const Micros started = now_us();
    // Thirty seconds' worth of messages: at a rate of 1000, sending pauses at 30000 unanswered.
    const auto backlog_cap = static_cast<std::uint64_t>(rate * 30);
    std::uint64_t sent = 0;
    int ticker = loop.add_ticker(millis_us(5), [&] {
        // Derived from elapsed time, not from ticks, so a late tick catches up: at a rate of 1000,
        // 12 ms after the start 12 messages are due. What the cap holds back stays due and follows
        // once answers arrive.
        auto due = static_cast<std::uint64_t>(static_cast<double>(rate) *
                                              static_cast<double>(now_us() - started) / 1e6);
        while (sent < due && traffic.unanswered() < backlog_cap) {
            traffic.send_one(sent % traffic.senders());
            ++sent;
        }
    });
    loop.run_for(span);
    // The ticker refers to local variables of this function, so it must be gone before returning.
    loop.remove_ticker(ticker);
}

}  // namespace bench
