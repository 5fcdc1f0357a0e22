#include "core/sockets.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/channel.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <cstdio>
#include <exception>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/line_framer.hpp"

namespace wisp {
namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr std::size_t kReadBuffer = 65536;  // a busy connection is read in large steps: fewer calls into the kernel
constexpr std::size_t kReadsPerTurn = 16;   // reads of a busy plain connection before others on its strand get a turn
constexpr std::chrono::seconds kDrainLimit{2};

struct Outgoing {
    bool close = false;  // a request to end the connection; otherwise `line` is to be written
    std::string line;
};

using Queue = asio::experimental::concurrent_channel<void(asio::error_code, Outgoing)>;

// Runs `op` with a time limit. On time-out, `on_timeout` runs, `op` is cancelled and the result is nullopt at once:
// the wait does not depend on `op` noticing the cancellation (name resolution never does).
template <typename T>
asio::awaitable<std::optional<T>> within(std::chrono::milliseconds limit, asio::awaitable<T> op,
                                         std::function<void()> on_timeout = {}) {
    auto ex = co_await asio::this_coro::executor;
    struct State {
        explicit State(const asio::any_io_executor& e) : done(e, 1) {}
        asio::experimental::channel<void(asio::error_code, bool)> done;  // (a lone error_code is ambiguous in 1.22)
        asio::cancellation_signal cancel;
        std::exception_ptr error;
        std::optional<T> value;
    };
    auto state = std::make_shared<State>(ex);
    asio::co_spawn(
        ex,
        [state, op = std::move(op)]() mutable -> asio::awaitable<void> {
            state->value.emplace(co_await std::move(op));
        },
        asio::bind_cancellation_slot(state->cancel.slot(), [state](std::exception_ptr e) {
            state->error = e;
            state->done.try_send(asio::error_code{}, true);
        }));
    asio::steady_timer timer(ex, limit);
    auto first = co_await (state->done.async_receive(asio::use_awaitable) || timer.async_wait(asio::use_awaitable));
    if (first.index() == 1) {
        if (on_timeout) on_timeout();
        state->cancel.emit(asio::cancellation_type::terminal);
        co_return std::nullopt;
    }
    if (state->error) std::rethrow_exception(state->error);
    co_return std::move(state->value);
}

// Step 3 of a connect: an address literal as it is, any other name resolved, the addresses tried in order.
asio::awaitable<tcp::socket> resolve_and_connect(std::string host, std::uint16_t port) {
    auto ex = co_await asio::this_coro::executor;
    std::vector<tcp::endpoint> endpoints;
    asio::error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    if (!ec) {
        endpoints.emplace_back(address, port);
    } else {
        tcp::resolver resolver(ex);
        auto [rec, results] =
            co_await resolver.async_resolve(host, std::to_string(port), tcp::resolver::numeric_service, use_tuple);
        if (rec) throw SocketError("could not connect: " + rec.message());
        for (const auto& r : results) endpoints.push_back(r.endpoint());
        if (endpoints.empty()) throw SocketError("could not connect: no address found");
    }
    tcp::socket socket(ex);
    auto [cec, chosen] = co_await asio::async_connect(socket, endpoints, use_tuple);
    if (cec) throw SocketError("could not connect: " + cec.message());
    co_return socket;
}

// Reads and drops whatever the server still sends until it closes, or until the limit passes.
asio::awaitable<void> drain(tcp::socket& socket) {
    auto buffer = std::make_unique<char[]>(4096);
    while (true) {
        auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer.get(), 4096), use_tuple);
        if (ec) co_return;
    }
}

std::string end_reason(const asio::error_code& ec) {
    // A TLS peer that just closes TCP without its close-notify alert has still ended the stream: IRC servers do.
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) return "server closed the connection";
    return "connection error: " + ec.message();
}

}  // namespace

struct Sockets::Connection {
    Connection(Strand s, std::uint64_t connection_id) : strand(s), id(connection_id), queue(s, kQueueCapacity) {}

    tcp::socket& socket() { return secure ? secure->next_layer() : *plain; }

    Strand strand;  // the reader, the writer and everything touching the stream run here
    std::uint64_t id;
    Queue queue;
    std::atomic<bool> senders_gone{false};
    bool reader_cancelled = false;  // set by the writer; a cancelled reader emits nothing more
    std::unique_ptr<tcp::socket> plain;
    std::unique_ptr<tls::Stream> secure;
};

// The one long-lived sending end of a connection's queue (in `connections_`; commands hold copies only while
// queuing). When the last copy goes, the queue counts as closed: the writer writes what is still queued, then
// shuts the connection down.
struct Sockets::Sender {
    explicit Sender(std::shared_ptr<Connection> c) : connection(std::move(c)) {}
    ~Sender() {
        connection->senders_gone = true;
        // Wakes a waiting writer. When the queue is full this fails, and the writer sees the flag once it is empty.
        connection->queue.try_send(asio::error_code{}, Outgoing{true, {}});
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    std::shared_ptr<Connection> connection;
};

bool valid_host_text(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    for (char ch : host) {
        const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                        ch == '.' || ch == ':';
        if (!ok) return false;
    }
    return true;
}

Sockets::Sockets(asio::io_context& io, EventSink& events, SocketsOptions options)
    : io_(io), events_(events), options_(std::move(options)) {}

Sockets::~Sockets() = default;

asio::ssl::context& Sockets::tls_context() {
    std::call_once(tls_once_, [this] { tls_context_ = tls::client_context(options_.extra_roots_pem); });
    return *tls_context_;
}

void Sockets::connect(std::string host, std::uint16_t port, bool tls, std::function<void(Connected)> done) {
    if (!valid_host_text(host)) return done({0, "invalid server name"});
    if (port == 0) return done({0, "invalid port"});
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        generation = generation_;
    }
    auto strand = asio::make_strand(io_);
    // Both ends run on the strand: open() answers a connection it made, the handler one that failed.
    auto answer = std::make_shared<std::function<void(Connected)>>(std::move(done));
    asio::co_spawn(strand, open(strand, std::move(host), port, tls, generation, answer),
                   [answer](std::exception_ptr e) {
                       const auto failed = std::exchange(*answer, nullptr);
                       if (!e || !failed) return;
                       try {
                           std::rethrow_exception(e);
                       } catch (const SocketError& error) {
                           failed({0, error.what()});
                       } catch (const std::exception& error) {
                           failed({0, std::string("could not connect: ") + error.what()});
                       }
                   });
}

asio::awaitable<void> Sockets::open(Strand strand, std::string host, std::uint16_t port, bool tls,
                                    std::uint64_t generation, std::shared_ptr<std::function<void(Connected)>> answer) {
    // Calls and co_await stay apart here: g++ 12 mishandles temporaries with destructors inside a co_await
    // expression (they can be destroyed twice).
    auto connecting = within(options_.connect_limit, resolve_and_connect(host, port));
    auto socket = co_await std::move(connecting);
    if (!socket) throw SocketError("connection timed out");
    asio::error_code ignored;
    socket->set_option(tcp::no_delay(true), ignored);

    // From here the id is used up, whatever happens next.
    const std::uint64_t id = next_id_.fetch_add(1) + 1;
    auto c = std::make_shared<Connection>(strand, id);
    if (tls) {
        if (!tls::valid_server_name(host)) throw SocketError("invalid server name");
        c->secure = tls::make_client_stream(std::move(*socket), tls_context(), host);
        auto handshake = [](std::shared_ptr<Connection> conn) -> asio::awaitable<asio::error_code> {
            auto [ec] = co_await conn->secure->async_handshake(asio::ssl::stream_base::client, use_tuple);
            co_return ec;
        };
        // Closing the socket ends a handshake that is still waiting for the server.
        std::function<void()> on_timeout = [c] {
            asio::error_code ec;
            c->socket().close(ec);
        };
        auto handshaking = within(options_.handshake_limit, handshake(c), std::move(on_timeout));
        auto failure = co_await std::move(handshaking);
        if (!failure) throw SocketError("TLS handshake timed out");
        if (*failure) throw SocketError("secure connection failed: " + tls::failure_text(*c->secure, *failure));
    } else {
        c->plain = std::make_unique<tcp::socket>(std::move(*socket));
    }

    bool wanted;
    {
        std::lock_guard lock(mutex_);
        wanted = generation == generation_;
        if (wanted) connections_.emplace(id, std::make_shared<Sender>(c));
    }
    if (!wanted) {
        // close_all() ran while this connection was being made: whoever asked for it is gone, and nothing was sent on
        // it yet, so it is simply shut.
        c->socket().shutdown(tcp::socket::shutdown_both, ignored);
        c->socket().close(ignored);
        throw SocketError("connection abandoned while it was being opened");
    }
    // The answer goes first: the reader may find lines waiting and report them, and the connection's end, at once,
    // and the page can only take them for this connection once it knows the id.
    std::exchange(*answer, nullptr)({id, {}});
    if (c->secure) {
        start_tasks(c, *c->secure);
    } else {
        start_tasks(c, *c->plain);
    }
}

template <typename Stream>
void Sockets::start_tasks(const std::shared_ptr<Connection>& c, Stream& stream) {
    auto report = [id = c->id](const char* task) {
        return [id, task](std::exception_ptr e) {
            if (!e) return;
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "wisp: connection %llu: %s failed: %s\n", static_cast<unsigned long long>(id),
                             task, error.what());
            }
        };
    };
    asio::co_spawn(c->strand, read_lines(c, stream), report("reader"));
    asio::co_spawn(c->strand, write_lines(c, stream), report("writer"));
}

template <typename Stream>
asio::awaitable<void> Sockets::read_lines(std::shared_ptr<Connection> c, Stream& stream) {
    auto buffer = std::make_unique<char[]>(kReadBuffer);
    LineFramer framer;
    // The lines of one read go to the sink in one call. Most are views into `buffer`; a line the framer made in its
    // own storage (one that spans two reads, or one with U+FFFD) is valid only until the next line, so it is sent at
    // once with those before it.
    std::vector<std::string_view> lines;
    lines.reserve(kReadBuffer / 64);
    const auto flush = [&] {
        if (lines.empty()) return;
        try {
            events_.emit_lines(c->id, lines);
        } catch (const std::exception&) {
            // A page that cannot take an event must not end the connection; the next lines are tried anew.
        }
        lines.clear();
    };
    constexpr bool plain = std::is_same_v<Stream, tcp::socket>;
    if constexpr (plain) {
        // Plain TCP is read directly while the kernel has data, with a wait only when it has none: no round trip
        // through the runtime for every read of a busy connection. (TLS keeps asynchronous reads: its stream shares
        // one engine with the writer.)
        asio::error_code ignored;
        stream.non_blocking(true, ignored);
    }
    std::string reason;
    std::size_t reads_in_turn = 0;
    while (true) {
        asio::error_code ec;
        std::size_t n = 0;
        if constexpr (plain) {
            n = stream.read_some(asio::buffer(buffer.get(), kReadBuffer), ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again) {
                reads_in_turn = 0;
                auto [wec] = co_await stream.async_wait(tcp::socket::wait_read, use_tuple);
                if (c->reader_cancelled) co_return;
                if (!wec) continue;
                ec = wec;
                n = 0;
            } else if (++reads_in_turn == kReadsPerTurn) {
                // A server that never pauses must not keep this connection's writer (same strand) from its turn.
                reads_in_turn = 0;
                co_await asio::post(c->strand, asio::use_awaitable);
            }
        } else {
            std::tie(ec, n) = co_await stream.async_read_some(asio::buffer(buffer.get(), kReadBuffer), use_tuple);
        }
        if (c->reader_cancelled) co_return;
        const std::string_view bytes(buffer.get(), n);
        framer.feed(bytes, [&](std::string_view line) {
            lines.push_back(line);
            const std::less<const char*> before;
            if (before(line.data(), bytes.data()) || !before(line.data(), bytes.data() + bytes.size())) flush();
        });
        flush();
        if (ec) {
            reason = end_reason(ec);
            break;
        }
    }
    framer.end();
    finish_connection(c->id, reason);
}

template <typename Stream>
asio::awaitable<void> Sockets::write_lines(std::shared_ptr<Connection> c, Stream& stream) {
    std::string reason = "closed";
    bool failed = false;
    while (!(c->senders_gone && !c->queue.ready())) {
        auto [ec, entry] = co_await c->queue.async_receive(use_tuple);
        if (ec || entry.close) break;
        entry.line += "\r\n";
        auto [wec, written] = co_await asio::async_write(stream, asio::buffer(entry.line), use_tuple);
        if (wec) {
            reason = "connection error: " + wec.message();
            failed = true;
            break;
        }
    }
    // From here the reader reports nothing: this writer's event is the connection's last word.
    c->reader_cancelled = true;
    asio::error_code ignored;
    if (!failed) {
        if constexpr (std::is_same_v<Stream, tls::Stream>) {
            // Send the close-notify alert without waiting for the server's own: the reader may still be reading.
            // A server that reads nothing could keep even that small write waiting, hence the limit.
            SSL_set_shutdown(stream.native_handle(), SSL_RECEIVED_SHUTDOWN);
            auto notify = [](std::shared_ptr<Connection> conn) -> asio::awaitable<bool> {
                co_await conn->secure->async_shutdown(use_tuple);
                co_return true;
            };
            std::function<void()> on_timeout = [c] {
                asio::error_code ec;
                c->socket().close(ec);
            };
            auto notifying = within(kDrainLimit, notify(c), std::move(on_timeout));
            co_await std::move(notifying);
        }
        c->socket().shutdown(tcp::socket::shutdown_send, ignored);
    }
    // A close request still waiting for room gives up; later sends fail.
    c->queue.cancel();
    c->queue.close();
    c->socket().cancel(ignored);
    finish_connection(c->id, reason);
    if (!failed) {
        // Closing a socket that still holds unread input makes the kernel reset the connection, and a reset can
        // destroy lines the server has not read yet (a QUIT, say). So wait a little for the server to close first.
        asio::steady_timer timer(c->strand, kDrainLimit);
        auto draining = drain(c->socket()) || timer.async_wait(asio::use_awaitable);
        co_await std::move(draining);
    }
}

void Sockets::finish_connection(std::uint64_t id, const std::string& reason) {
    std::shared_ptr<Sender> removed;
    {
        std::lock_guard lock(mutex_);
        if (auto it = connections_.find(id); it != connections_.end()) {
            removed = std::move(it->second);
            connections_.erase(it);
        }
    }
    removed.reset();
    try {
        events_.emit("irc:closed", Json{{"id", id}, {"reason", reason}});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wisp: connection %llu: could not report its end: %s\n",
                     static_cast<unsigned long long>(id), e.what());
    }
}

std::shared_ptr<Sockets::Sender> Sockets::find(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second;
}

void Sockets::send(std::uint64_t id, std::string_view line) {
    if (line.empty()) throw SocketError("empty line");
    if (line.size() > kMaxSentLine) throw SocketError("line too long");
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        throw SocketError("line contains CR, LF or NUL");
    }
    const auto sender = find(id);
    if (!sender) throw SocketError("no such connection");
    if (!sender->connection->queue.try_send(asio::error_code{}, Outgoing{false, std::string(line)})) {
        throw SocketError("send queue full or closed");
    }
}

void Sockets::close_all() {
    std::vector<std::uint64_t> ids;
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        for (const auto& entry : connections_) ids.push_back(entry.first);
    }
    for (const auto id : ids) close(id, [] {});
}

void Sockets::close(std::uint64_t id, std::function<void()> done) {
    std::shared_ptr<Sender> sender;
    {
        std::lock_guard lock(mutex_);
        if (auto it = connections_.find(id); it != connections_.end()) {
            sender = std::move(it->second);
            connections_.erase(it);
        }
    }
    if (!sender) return done();
    // Waits for room when the queue is full; the copy of the sending end lives in the handler until then.
    auto& queue = sender->connection->queue;
    queue.async_send(asio::error_code{}, Outgoing{true, {}},
                     [sender = std::move(sender), done = std::move(done)](asio::error_code) mutable {
                         sender.reset();
                         done();
                     });
}

}  // namespace wisp
