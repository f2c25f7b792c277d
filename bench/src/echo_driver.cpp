/*
 * Measures echo round trips with one request outstanding per client. add() registers clients,
 * start() sends the first echo for each, and from then on on_frame() checks an answer, records its
 * latency and sends the next. finished() holds once the answers reach the total summed up by
 * add().
 */
#include "echo_driver.hpp"

#include "requests.hpp"
#include "tags.hpp"

namespace bench {

EchoDriver::EchoDriver(ErrorLog& errors, std::uint64_t per_client, std::size_t payload)
    : errors_(errors), per_client_(per_client), payload_(payload) {}

void EchoDriver::add(Client& client) {
    // Slots without an echoer hold -1: adding slot 2 first gives -1, -1, 0.
    if (echoer_of_slot_.size() <= client.slot) echoer_of_slot_.resize(client.slot + 1, -1);
    echoer_of_slot_[client.slot] = static_cast<std::int32_t>(echoers_.size());
    echoers_.emplace_back().client = &client;
    expected_ += per_client_;
}

void EchoDriver::start() {
    for (Echoer& e : echoers_)
        if (per_client_ > 0) send(e);
}

void EchoDriver::send(Echoer& e) {
    expected_text_.clear();
    append_tag(expected_text_, Tag{'E', e.client->id, e.seq, payload_});
    append_echo(e.client->conn->out(), e.seq, expected_text_);
    e.client->conn->send_soon();
    // The bytes leave at a later flush by the loop, so the latency includes that wait.
    e.sent_at = now_us();
}

std::string EchoDriver::progress() const {
    return "echo answers " + std::to_string(answered_) + "/" + std::to_string(expected_);
}

bool EchoDriver::on_frame(Client& client, const Frame& frame) {
    if (frame.kind != FrameKind::response || frame.action != "echo") return false;
    if (client.slot >= echoer_of_slot_.size() || echoer_of_slot_[client.slot] < 0) return false;
    Echoer& e = echoers_[static_cast<std::size_t>(echoer_of_slot_[client.slot])];
    // Extra answers are refused, so answered_ cannot pass expected_.
    if (e.seq >= per_client_) return false;

    last_answer_at_ = frame.received_at;
    std::uint64_t sid = 0;
    expected_text_.clear();
    append_tag(expected_text_, Tag{'E', client.id, e.seq, payload_});
    // A wrong answer is logged yet still counted, so the run goes on.
    if (!frame.sid_number(sid) || sid != e.seq || frame.error() != 0 || frame.data != expected_text_)
        errors_.fail(client.nick + ": echo " + std::to_string(e.seq) + " answered wrongly: " +
                     std::string(frame.raw.substr(0, 200)));
    latency_.add(last_answer_at_ - e.sent_at);
    ++answered_;
    if (++e.seq < per_client_) send(e);
    return true;
}

}  // namespace bench
