// One non-blocking TCP client connection: connect, queued output, framed input.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "event_loop.hpp"
#include "frame.hpp"
#include "websocket.hpp"

namespace bench {

class Connection;

class ConnectionListener {
public:
    virtual void on_connected(Connection& conn) = 0;
    virtual void on_frame(Connection& conn, const Frame& frame) = 0;
    // The connection is closed already; reason is "eof", "reset", an errno text...
    virtual void on_closed(Connection& conn, std::string_view reason) = 0;

protected:
    ~ConnectionListener() = default;
};

class Connection final : public IoHandler {
public:
    Connection(EventLoop& loop, ConnectionListener& listener, std::uint32_t tag);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Speak WebSocket (upgrade, then each message in a masked binary frame);
    // before connect(). on_connected() then comes after the upgrade.
    void use_websocket(std::string host) { websocket_ = true; host_ = std::move(host); }

    // Starts a non-blocking connect; rcvbuf > 0 shrinks the receive buffer first.
    // On immediate failure returns false with the reason in error.
    // source: the local address to connect from (s_addr 0: the kernel's choice).
    bool connect(const sockaddr_in& addr, in_addr source, int rcvbuf, std::string& error);

    // Append requests to out(), then call send_soon().
    std::string& out() { return out_; }
    void send_soon();

    // A stalled reader: stop reading but keep the connection. Errors and resets
    // are still noticed.
    void set_reading(bool on);
    bool reading() const { return reading_; }

    void close();
    bool open() const { return fd_ >= 0; }
    bool connected() const { return connected_; }
    std::uint32_t tag() const { return tag_; }
    std::uint64_t bytes_in() const { return bytes_in_; }

private:
    void on_io(std::uint32_t events) override;
    void flush() override;
    void finish_connect();
    void read_some();
    void fail(std::string_view reason);
    void update_interest();
    void deliver(const char* data, std::size_t len);
    // What goes to the socket: out_ itself, or its WebSocket frames.
    std::string& wire() { return websocket_ ? wire_ : out_; }
    std::size_t& wire_sent() { return websocket_ ? wire_sent_ : out_sent_; }

    EventLoop& loop_;
    ConnectionListener& listener_;
    std::uint32_t tag_;
    int fd_ = -1;
    bool connected_ = false;
    bool reading_ = true;
    bool flush_queued_ = false;
    std::uint32_t interest_ = 0;
    std::string out_;
    std::size_t out_sent_ = 0;
    FrameSplitter splitter_;
    std::uint64_t bytes_in_ = 0;

    bool websocket_ = false;
    bool upgraded_ = false;
    std::string host_;
    std::string head_;       // the upgrade answer so far
    std::string wire_;       // framed bytes to send
    std::size_t wire_sent_ = 0;
    WsReader ws_reader_;
    std::uint32_t rng_ = 0x9E3779B9u;
};

}  // namespace bench
