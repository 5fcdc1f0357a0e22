// Relay throughput of one IRC connection: a loopback server sends 1,000,000 lines of 200 bytes; the host's reader
// frames them and hands each to the event interface. The floor is a bare read loop over the same kind of socket,
// fed by the same server. Prints lines per second for both and their ratio (the aim: at least half the floor).
#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/bridge.hpp"
#include "core/runtime.hpp"
#include "core/sockets.hpp"

namespace {

constexpr std::size_t kLines = 1'000'000;
constexpr std::size_t kLineBytes = 200;
constexpr std::size_t kLinesPerBlock = 1000;
constexpr int kRounds = 5;

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

// Accepts one connection at a time and sends it every line, then closes it.
class LineServer {
  public:
    LineServer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        std::string line = ":nick!user@host.example PRIVMSG #wisp :";
        while (line.size() < kLineBytes) line += static_cast<char>('a' + line.size() % 26);
        for (std::size_t i = 0; i < kLinesPerBlock; ++i) block_ += line + "\r\n";
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

    std::thread serve_one() {
        return std::thread([this] {
            tcp::socket peer = acceptor_.accept();
            for (std::size_t sent = 0; sent < kLines; sent += kLinesPerBlock) asio::write(peer, asio::buffer(block_));
            peer.shutdown(tcp::socket::shutdown_send);
            char drain[256];
            asio::error_code ec;
            while (!ec) peer.read_some(asio::buffer(drain), ec);
        });
    }

  private:
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::string block_;
};

double floor_rate(LineServer& server) {
    asio::io_context io;
    tcp::socket socket(io);
    auto serving = server.serve_one();
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
    const auto started = Clock::now();
    static char buffer[65536];  // the read size of the host's reader
    std::size_t bytes = 0;
    asio::error_code ec;
    while (!ec) bytes += socket.read_some(asio::buffer(buffer), ec);
    const std::chrono::duration<double> took = Clock::now() - started;
    socket.close();
    serving.join();
    if (bytes != kLines * (kLineBytes + 2)) std::fprintf(stderr, "floor: got %zu bytes\n", bytes);
    return static_cast<double>(kLines) / took.count();
}

// Counts lines and waits for the end of the connection, as the shell's forwarding would see them: every line is
// looked at (its length checked), whether it comes alone or with the others of its read.
class CountingSink : public wisp::EventSink {
  public:
    void emit_line(std::uint64_t id, std::string_view line) override {
        if (id != 0 && line.size() == kLineBytes) lines_.fetch_add(1, std::memory_order_relaxed);
    }
    void emit_lines(std::uint64_t id, std::span<const std::string_view> lines) override {
        std::size_t whole = 0;
        for (const auto line : lines) whole += id != 0 && line.size() == kLineBytes;
        lines_.fetch_add(whole, std::memory_order_relaxed);
    }
    void emit(std::string_view event, wisp::Json payload) override {
        if (event == "irc:line") {
            if (payload["line"].get_ref<const std::string&>().size() == kLineBytes) lines_.fetch_add(1);
            return;
        }
        std::lock_guard lock(mutex_);
        closed_ = true;
        done_.notify_all();
    }
    void wait_closed() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return closed_; });
    }
    std::size_t lines() const { return lines_.load(); }

  private:
    std::atomic<std::size_t> lines_{0};
    std::mutex mutex_;
    std::condition_variable done_;
    bool closed_ = false;
};

// The shell's own path: the outbox writes each record as JSON text, and a second thread (the window's, in the
// program) takes the batches one at a time, counts the lines in them and acknowledges each, as the page does; the
// reader stops whenever the outbox holds its bound.
class OutboxReader {
    wisp::Outbox outbox_;  // before `events`, which refers to it

  public:
    OutboxReader()
        : outbox_([this] {
              std::lock_guard lock(mutex_);
              woken_ = true;
              wake_.notify_one();
          }),
          events(outbox_) {
        outbox_.set_ready(true);
        thread_ = std::thread([this] { run(); });
    }
    ~OutboxReader() { thread_.join(); }
    void wait_closed() {
        std::unique_lock lock(mutex_);
        closed_.wait(lock, [&] { return done_; });
    }
    std::size_t lines() const { return lines_; }

    wisp::OutboxEvents events;

  private:
    void run() {
        while (true) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return woken_; });
                woken_ = false;
            }
            auto batch = outbox_.take_batch();
            if (!batch) continue;
            for (auto at = std::search(batch->begin(), batch->end(), find_line_); at != batch->end();
                 at = std::search(at + kLine.size(), batch->end(), find_line_)) {
                ++lines_;
            }
            // Taken as the page takes a batch: the next one may come, and the reader may read on.
            outbox_.acknowledge(outbox_.document());
            if (batch->find(R"("event":"irc:closed")") != std::string::npos) {
                std::lock_guard lock(mutex_);
                done_ = true;
                closed_.notify_all();
                return;
            }
        }
    }

    static constexpr std::string_view kLine = R"({"event":"irc:line","payload":{"id":)";
    // Skips through the batch instead of stopping at every brace: the counting must not slow the relay it watches.
    const std::boyer_moore_horspool_searcher<std::string_view::const_iterator> find_line_{kLine.begin(), kLine.end()};
    std::mutex mutex_;
    std::condition_variable wake_, closed_;
    bool woken_ = false, done_ = false;
    std::size_t lines_ = 0;
    std::thread thread_;
};

template <typename Receiver>
double relay_rate(LineServer& server, Receiver& receiver, wisp::EventSink& sink, const char* name) {
    wisp::Runtime runtime;
    wisp::Sockets sockets(runtime.context(), sink);
    runtime.start();
    auto serving = server.serve_one();
    std::promise<wisp::Sockets::Connected> connected;
    const auto started = Clock::now();
    sockets.connect("127.0.0.1", server.port(), false, [&](wisp::Sockets::Connected c) { connected.set_value(c); });
    auto result = connected.get_future().get();
    if (!result.error.empty()) std::fprintf(stderr, "connect failed: %s\n", result.error.c_str());
    receiver.wait_closed();
    const std::chrono::duration<double> took = Clock::now() - started;
    serving.join();
    runtime.stop();
    if (receiver.lines() != kLines) std::fprintf(stderr, "%s: got %zu lines\n", name, receiver.lines());
    return static_cast<double>(kLines) / took.count();
}

double relay_rate(LineServer& server) {
    CountingSink sink;
    return relay_rate(server, sink, sink, "relay");
}

double outbox_rate(LineServer& server) {
    OutboxReader reader;
    return relay_rate(server, reader, reader.events, "outbox");
}

}  // namespace

int main(int argc, char** argv) {
    // One path alone ("floor", "relay" or "outbox") for a profiler; all three by default.
    const std::string only = argc > 1 ? argv[1] : "";
    const auto wanted = [&](const char* path) { return only.empty() || only == path; };
    LineServer server;
    std::vector<double> floor, relay, outbox;
    for (int round = 0; round < kRounds; ++round) {
        if (wanted("floor")) floor.push_back(floor_rate(server));
        if (wanted("relay")) relay.push_back(relay_rate(server));
        if (wanted("outbox")) outbox.push_back(outbox_rate(server));
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double f = median(floor), r = median(relay), o = median(outbox);
    std::printf("relay of %zu lines of %zu bytes over loopback TCP (median of %d)\n", kLines, kLineBytes, kRounds);
    std::printf("  bare read loop (floor):        %12.0f lines/s\n", f);
    std::printf("  reader -> event interface:     %12.0f lines/s  ratio %.2f (aim: at least 0.50)\n", r, r / f);
    std::printf("  reader -> shell outbox batches: %11.0f lines/s  ratio %.2f\n", o, o / f);
    return 0;
}
