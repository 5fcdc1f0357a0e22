/*
 * Plays the server's end of a connection with blocking sockets. A listener takes a port the system
 * picks, accept() or accept_tls() turns one waiting client into a Peer that owns the descriptor,
 * and the test then sends, reads and closes by hand. Reads go through read_some(), which hides
 * whether the stream is plain or TLS and records how it ended, while read_line() and read_to_end()
 * share the leftover bytes in pending_. Failed set-up of the listener and failed sends throw; a
 * limit that passes shows as nullptr, nullopt or a shorter result.
 */
#include "support/loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace wisp::testing {
namespace {

// Reads errno when it throws, so nothing that could overwrite errno may run between the failing
// call and this check.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("loopback server: ") + what + ": " + std::strerror(errno));
}

// poll() also reports a hang-up or an error as an event, so true means that the next recv() or
// accept4() has something to tell, perhaps only the end of the stream.
bool wait_readable(int fd, std::chrono::milliseconds limit) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
}

void set_timeouts(int fd, std::chrono::milliseconds limit) {
    // The limit is split into whole seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
    timeval tv{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>((limit.count() % 1000) * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

// SSL_set_fd() does not hand the descriptor over to the SSL, so both are released here. After
// close() fd_ is -1, which prevents a second close of a number that may be in use again.
Peer::~Peer() {
    if (ssl_) SSL_free(ssl_);
    if (fd_ >= 0) ::close(fd_);
}

void Peer::send(std::string_view bytes) {
    // One call may take only part of the bytes, so the view shrinks by what was written until it
    // is empty.
    while (!bytes.empty()) {
        long n;
        if (ssl_) {
            n = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
        } else {
            n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
        if (n <= 0) throw std::runtime_error("loopback server: send failed");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Returns the number of bytes read, 0 once the stream has ended, or -1 when nothing came in time
// or recv() failed; -1 leaves ended_ false.
long Peer::read_some(char* buf, std::size_t n, std::chrono::milliseconds limit) {
    if (ended_) return 0;
    // Bytes that OpenSSL has already decrypted are no longer in the socket, so polling would wait
    // for data that is in fact at hand.
    if (!ssl_ || SSL_pending(ssl_) == 0) {
        if (!wait_readable(fd_, limit)) return -1;
    }
    if (!ssl_) {
        const long got = ::recv(fd_, buf, n, 0);
        if (got == 0) ended_ = true;
        return got;
    }
    const int got = SSL_read(ssl_, buf, static_cast<int>(n));
    if (got > 0) return got;
    const int error = SSL_get_error(ssl_, got);
    if (error == SSL_ERROR_WANT_READ) return read_some(buf, n, limit);
    ended_ = true;
    // OpenSSL reports ZERO_RETURN only for a received close-notify. A connection that just stops
    // gives another error: ended_ is set all the same, but close_notify_ stays false.
    close_notify_ = error == SSL_ERROR_ZERO_RETURN;
    // The error queue belongs to the thread, and a leftover entry would distort the next
    // SSL_get_error() on it.
    ERR_clear_error();
    return 0;
}

std::optional<std::string> Peer::read_line(std::chrono::milliseconds limit) {
    // Fixed once, so that all the partial reads share one limit: if the first piece takes 4 s of
    // 10 s, the next read may wait 6 s.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        // Looks at the kept bytes first: two lines that came in one read are returned by two
        // calls, the second without touching the socket.
        if (auto lf = pending_.find('\n'); lf != std::string::npos) {
            std::string line = pending_.substr(0, lf + 1);
            pending_.erase(0, lf + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        char buf[65536];
        const long n = read_some(buf, sizeof buf, left);
        // A last piece without LF stays in pending_, where read_to_end() still finds it.
        if (n <= 0) return std::nullopt;
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

std::string Peer::read_to_end(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string all = std::move(pending_);
    // A moved-from string has unspecified content, so it is emptied explicitly.
    pending_.clear();
    while (!ended_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        char buf[65536];
        const long n = read_some(buf, sizeof buf, left);
        if (n < 0) break;
        all.append(buf, static_cast<std::size_t>(n));
    }
    return all;
}

void Peer::close(bool abrupt) {
    // The alert has to go out while the descriptor is still open. One call sends it without
    // waiting for the client's own.
    if (ssl_ && !abrupt) SSL_shutdown(ssl_);
    if (fd_ >= 0) {
        if (abrupt) {
            ::close(fd_);
        } else {
            ::shutdown(fd_, SHUT_RDWR);
            ::close(fd_);
        }
        fd_ = -1;
    }
}

LoopbackServer::LoopbackServer(const std::string& address, int receive_buffer, int backlog)
    : receive_buffer_(receive_buffer) {
    // TLS peers write through OpenSSL, which cannot ask for MSG_NOSIGNAL: a client that is gone must not kill the
    // test program.
    ::signal(SIGPIPE, SIG_IGN);
    const bool v6 = address.find(':') != std::string::npos;
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(fd_ >= 0, "socket");
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Set before listening so that accepted connections start with the small window.
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    // All zero, so the port is 0 and bind() picks a free one; getsockname() below reads back
    // which.
    sockaddr_storage ss{};
    socklen_t len;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        check(::inet_pton(AF_INET6, address.c_str(), &a->sin6_addr) == 1, "address");
        len = sizeof(sockaddr_in6);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        check(::inet_pton(AF_INET, address.c_str(), &a->sin_addr) == 1, "address");
        len = sizeof(sockaddr_in);
    }
    check(::bind(fd_, reinterpret_cast<sockaddr*>(&ss), len) == 0, "bind");
    check(::listen(fd_, backlog) == 0, "listen");
    check(::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) == 0, "getsockname");
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

LoopbackServer::~LoopbackServer() {
    if (fd_ >= 0) ::close(fd_);
}

int LoopbackServer::accept_fd(std::chrono::milliseconds limit) {
    if (!wait_readable(fd_, limit)) return -1;
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return -1;
    if (receive_buffer_ > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer_, sizeof receive_buffer_);
    // Bounds the blocking calls that no poll() guards, such as SSL_accept() with a client that
    // stays silent.
    set_timeouts(fd, 10s);
    return fd;
}

std::unique_ptr<Peer> LoopbackServer::accept(std::chrono::milliseconds limit) {
    const int fd = accept_fd(limit);
    return fd < 0 ? nullptr : std::make_unique<Peer>(fd, nullptr);
}

std::unique_ptr<Peer> LoopbackServer::accept_tls(const IssuedCertificate& certificate,
                                                 std::chrono::milliseconds limit) {
    const int fd = accept_fd(limit);
    if (fd < 0) return nullptr;
    auto peer = std::make_unique<Peer>(fd, nullptr);
    // After a failed handshake the Peer is destroyed here, which closes the connection, so the
    // client is not left waiting.
    return peer->start_tls(certificate) ? std::move(peer) : nullptr;
}

bool Peer::start_tls(const IssuedCertificate& certificate) {
    if (ssl_ || fd_ < 0) return false;
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    BIO* cert_bio = BIO_new_mem_buf(certificate.cert_pem.data(), static_cast<int>(certificate.cert_pem.size()));
    BIO* key_bio = BIO_new_mem_buf(certificate.key_pem.data(), static_cast<int>(certificate.key_pem.size()));
    X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    // The context takes its own references to the certificate and the key, so the local ones can
    // be freed below.
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(cert_bio);
    BIO_free(key_bio);
    ssl_ = SSL_new(ctx);
    SSL_CTX_free(ctx);  // the SSL keeps its own reference
    SSL_set_fd(ssl_, fd_);
    // On failure ssl_ stays set, so a second start_tls() on this peer returns false at once.
    if (SSL_accept(ssl_) != 1) {
        ERR_clear_error();
        return false;
    }
    return true;
}

// The listener goes on return, which frees the port; it stays unused only until some other socket
// binds it.
std::uint16_t unused_port() {
    LoopbackServer server;
    return server.port();
}

}  // namespace wisp::testing
