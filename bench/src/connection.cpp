/*
 * Drives one client socket from a non-blocking connect to its close, on callbacks from the event
 * loop. connect() waits for writability, then on_io() completes the connect and later routes
 * readiness to read_some() and flush(). Input passes through the WebSocket reader when in use,
 * then the splitter and parse_frame(), and reaches the listener as frames. Output gathers in out_
 * until the loop calls flush(), which keeps what the socket refuses for a later round. A negative
 * fd_ marks a closed connection and is tested again after listener callbacks before the socket is
 * used.
 */
#include "connection.hpp"

#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bench {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

std::string_view errno_text(int err) {
    if (err == ECONNRESET) return "reset";
    if (err == EPIPE) return "broken pipe";
    return std::strerror(err);
}

}  // namespace

Connection::Connection(EventLoop& loop, ConnectionListener& listener, std::uint32_t tag)
    : loop_(loop), listener_(listener), tag_(tag) {}

Connection::~Connection() {
    // Needed even when already closed, since a flush may still be queued with a pointer to this
    // object.
    loop_.forget(this);
    if (fd_ >= 0) {
        loop_.unwatch(fd_);
        ::close(fd_);
    }
}

bool Connection::connect(const sockaddr_in& addr, in_addr source, int rcvbuf, std::string& error) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Set before connect(), because TCP settles the window scale during the handshake.
    if (rcvbuf > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    if (source.s_addr != 0) {
        // The port is chosen at connect(), per destination, not at bind().
        setsockopt(fd_, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr = source;
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            error = std::string("bind: ") + std::strerror(errno);
            ::close(fd_);
            fd_ = -1;
            return false;
        }
    }
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 &&
        errno != EINPROGRESS) {
        error = std::string("connect: ") + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    interest_ = EPOLLOUT;
    loop_.watch(fd_, interest_, this);
    return true;
}

void Connection::send_soon() {
    // The flag puts the connection in the loop's flush list once, however many requests a batch
    // appends.
    if (flush_queued_ || fd_ < 0) return;
    flush_queued_ = true;
    loop_.defer_flush(this);
}

void Connection::set_reading(bool on) {
    reading_ = on;
    if (fd_ >= 0 && connected_) update_interest();
}

void Connection::close() {
    if (fd_ < 0) return;
    // Unwatch first: once closed, the number can be given to another socket.
    loop_.unwatch(fd_);
    ::close(fd_);
    fd_ = -1;
    connected_ = false;
}

void Connection::fail(std::string_view reason) {
    // Closing first lets the listener find open() false. reason may view a temporary string, so it
    // is good just for the callback.
    close();
    listener_.on_closed(*this, reason);
}

void Connection::update_interest() {
    std::uint32_t want = 0;
    if (reading_) want |= EPOLLIN;
    // Epoll is level-triggered here, so asking for EPOLLOUT with nothing to send would keep waking
    // the loop. Messages in out_ count after the upgrade, when flush() can frame them.
    if (wire_sent() < wire().size() || (websocket_ && upgraded_ && !out_.empty())) want |= EPOLLOUT;
    if (want != interest_) {
        interest_ = want;
        loop_.modify(fd_, want, this);
    }
}

void Connection::on_io(std::uint32_t events) {
    // An event fetched in the same batch can arrive after another handler's callback closed this
    // connection.
    if (fd_ < 0) return;
    if (!connected_) {
        if (events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) finish_connect();
        return;
    }
    // A stalled reader still drains when the peer resets or hangs up, so the
    // reason of the drop can be told.
    if ((events & EPOLLIN) || (events & (EPOLLERR | EPOLLHUP))) read_some();
    if (fd_ >= 0 && (events & EPOLLOUT)) flush();
}

void Connection::finish_connect() {
    int err = 0;
    socklen_t len = sizeof err;
    // SO_ERROR holds the outcome of the asynchronous connect, 0 for success.
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
        fail(std::string("connect: ") + std::strerror(err));
        return;
    }
    connected_ = true;
    if (websocket_) {
        // The request goes straight into wire_, while messages already in out_ stay unframed until
        // upgraded_ is set.
        wire_ = ws_request(host_);
        flush();
        return;
    }
    // Done before the callback, since the listener may close the connection and leave no
    // descriptor to modify.
    update_interest();
    listener_.on_connected(*this);
}

void Connection::read_some() {
    static char buf[kReadChunk];
    // One recv() per event keeps a busy peer from holding up the others; epoll reports the socket
    // again for what is left.
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n == 0) {
        fail("eof");
        return;
    }
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        fail(errno_text(errno));
        return;
    }
    loop_.refresh_now();
    bytes_in_ += static_cast<std::uint64_t>(n);
    if (!websocket_) {
        deliver(buf, static_cast<std::size_t>(n));
        return;
    }
    if (upgraded_) {
        ws_reader_.feed(buf, static_cast<std::size_t>(n), [this](const char* p, std::size_t len) {
            if (fd_ >= 0) deliver(p, len);
        });
        return;
    }
    head_.append(buf, static_cast<std::size_t>(n));
    std::size_t end = head_.find("\r\n\r\n");
    if (end == std::string::npos) return;
    if (!ws_switched(head_)) {
        fail("upgrade refused: " + head_.substr(0, head_.find('\r')));
        return;
    }
    upgraded_ = true;
    // The first frames may share a read with the answer: with the blank line found at 120, they
    // begin at 124.
    std::string rest = head_.substr(end + 4);
    head_.clear();
    listener_.on_connected(*this);
    if (fd_ >= 0 && !rest.empty())
        ws_reader_.feed(rest.data(), rest.size(), [this](const char* p, std::size_t len) {
            if (fd_ >= 0) deliver(p, len);
        });
}

void Connection::deliver(const char* data, std::size_t len) {
    splitter_.feed(data, len, [this](std::string_view raw) {
        Frame frame = parse_frame(raw);
        frame.received_at = loop_.now();
        listener_.on_frame(*this, frame);
        return fd_ >= 0;
    });
}

void Connection::flush() {
    // Reset before the early return, or send_soon() would not queue this connection again.
    flush_queued_ = false;
    if (fd_ < 0 || !connected_) return;
    if (websocket_ && upgraded_ && !out_.empty()) {
        append_masked_frames(wire_, out_, rng_);
        out_.clear();
    }
    std::string& buf = wire();
    std::size_t& sent = wire_sent();
    while (sent < buf.size()) {
        ssize_t n = ::send(fd_, buf.data() + sent, buf.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            if (errno == EINTR) continue;
            fail(errno_text(errno));
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
    // After a partial send, say 600 of 1000 bytes, buf stays whole and sent is 600, so the next
    // flush resumes there.
    if (sent == buf.size()) {
        buf.clear();
        sent = 0;
    }
    update_interest();
}

}  // namespace bench
