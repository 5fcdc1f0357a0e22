// A loopback server for connection tests, with blocking sockets and time limits on every wait: plain TCP, or TLS
// with a certificate from the test authority. Tests drive the server side by hand, one peer at a time.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/test_pki.hpp"

namespace wisp::testing {

using namespace std::chrono_literals;

// One accepted connection.
class Peer {
  public:
    Peer(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    void send(std::string_view bytes);
    // Reads up to and including the next LF; nullopt at the end of the stream or after `limit`.
    std::optional<std::string> read_line(std::chrono::milliseconds limit = 10s);
    // Reads until the client ends the stream (or `limit` passes: then `ended` stays false).
    std::string read_to_end(std::chrono::milliseconds limit = 10s);
    bool ended() const { return ended_; }
    // TLS: the client's close-notify alert came before the end of the stream.
    bool saw_close_notify() const { return close_notify_; }
    // Runs the server side of a TLS handshake on this plain connection (for a test that holds the handshake back).
    bool start_tls(const IssuedCertificate& certificate);
    // Closes the connection; TLS peers send their close-notify first unless `abrupt`.
    void close(bool abrupt = false);

  private:
    long read_some(char* buf, std::size_t n, std::chrono::milliseconds limit);

    int fd_;
    SSL* ssl_;
    std::string pending_;
    bool ended_ = false;
    bool close_notify_ = false;
};

class LoopbackServer {
  public:
    // Listens on `address` ("127.0.0.1" or "::1") at a free port. `receive_buffer` > 0 shrinks the receive buffer
    // of accepted connections, so that a client's writes block soon; `backlog` is passed to listen().
    explicit LoopbackServer(const std::string& address = "127.0.0.1", int receive_buffer = 0, int backlog = 64);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }

    // Accepts one connection; nullptr after `limit`.
    std::unique_ptr<Peer> accept(std::chrono::milliseconds limit = 10s);
    // Accepts one connection and runs the server side of a TLS handshake; nullptr when either fails.
    std::unique_ptr<Peer> accept_tls(const IssuedCertificate& certificate, std::chrono::milliseconds limit = 10s);

  private:
    int accept_fd(std::chrono::milliseconds limit);

    int fd_ = -1;
    std::uint16_t port_ = 0;
    int receive_buffer_;
};

// A port on which nothing listens (bound, then released).
std::uint16_t unused_port();

}  // namespace wisp::testing
