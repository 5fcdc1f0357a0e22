// Raw IRC connections opened on behalf of the page: `Sockets` holds the open connections, checks and queues the
// lines the page sends, and runs one reader and one writer per connection on the runtime. Received lines and ends
// of connections go to the EventSink as "irc:line" {id, line} and "irc:closed" {id, reason}.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/commands.hpp"
#include "core/tls.hpp"

namespace wisp {

// What the shipped program uses; tests shorten the limits and add a test CA.
struct SocketsOptions {
    std::chrono::milliseconds connect_limit{15000};    // name resolution and every connection attempt together
    std::chrono::milliseconds handshake_limit{15000};  // the TLS handshake, from the moment TCP is connected
    std::vector<std::string> extra_roots_pem;          // trust anchors beside the built-in root list
};

// A command's failure; what() is the text the page receives.
class SocketError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Sockets {
  public:
    static constexpr std::size_t kQueueCapacity = 256;  // lines waiting per connection
    static constexpr std::size_t kMaxSentLine = 4606;   // bytes of one outgoing line, without CR LF

    // The outcome of connect(): the new id, or an error text (then id is 0).
    struct Connected {
        std::uint64_t id = 0;
        std::string error;
    };

    // `io` and `events` must outlive this object, and `io` must be stopped before it is destroyed.
    Sockets(asio::io_context& io, EventSink& events, SocketsOptions options = {});
    ~Sockets();
    Sockets(const Sockets&) = delete;
    Sockets& operator=(const Sockets&) = delete;

    // Opens a TCP connection, TLS on top when `tls`, and starts its reader and writer. `done` runs once, from a
    // runtime thread or (for a refused host or port) at once; for a new connection, before any of its events.
    void connect(std::string host, std::uint16_t port, bool tls, std::function<void(Connected)> done);

    // Checks a line and queues it without waiting. Throws SocketError. Success means queued, not written.
    void send(std::uint64_t id, std::string_view line);

    // Ends a connection after the lines queued so far are written. `done` runs once the request is queued, or at
    // once when the id is unknown (no error, no event). The connection's "irc:closed" comes from its writer.
    void close(std::uint64_t id, std::function<void()> done);

    // Ends every open connection as close() does, each with its own "irc:closed", and every connection still being
    // opened: it is shut as soon as it is made, without an event, and its connect() fails.
    void close_all();

  private:
    struct Connection;
    struct Sender;
    using Strand = asio::strand<asio::io_context::executor_type>;

    asio::awaitable<void> open(Strand strand, std::string host, std::uint16_t port, bool tls, std::uint64_t generation,
                               std::shared_ptr<std::function<void(Connected)>> answer);
    template <typename Stream>
    asio::awaitable<void> read_lines(std::shared_ptr<Connection> c, Stream& stream);
    template <typename Stream>
    asio::awaitable<void> write_lines(std::shared_ptr<Connection> c, Stream& stream);
    template <typename Stream>
    void start_tasks(const std::shared_ptr<Connection>& c, Stream& stream);
    void finish_connection(std::uint64_t id, const std::string& reason);
    std::shared_ptr<Sender> find(std::uint64_t id);
    asio::ssl::context& tls_context();

    asio::io_context& io_;
    EventSink& events_;
    SocketsOptions options_;
    std::atomic<std::uint64_t> next_id_{0};
    std::mutex mutex_;  // guards connections_ and generation_, never held across I/O or a wait
    std::unordered_map<std::uint64_t, std::shared_ptr<Sender>> connections_;
    std::uint64_t generation_ = 0;  // counts close_all() calls: a connection begun before one is not registered
    std::once_flag tls_once_;
    std::shared_ptr<asio::ssl::context> tls_context_;
};

// True when `host` passes the server-name check of irc_connect: 1 to 253 bytes of ASCII letters, digits, "-",
// "." and ":".
bool valid_host_text(std::string_view host);

}  // namespace wisp
