// Relay throughput of one IRC connection: a loopback server sends 1,000,000 lines of 200 bytes; the host's reader
// frames them and hands each to the event interface. The floor is a bare read loop over the same kind of socket,
// fed by the same server. Prints lines per second for both and their ratio (the aim: at least half the floor).
#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "core/runtime.hpp"
#include "core/sockets.hpp"

namespace {

constexpr std::size_t kLines = 1'000'000;
constexpr std::size_t kLineBytes = 200;
constexpr std::size_t kLinesPerBlock = 1000;
constexpr int kRounds = 3;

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
    static char buffer[16384];
    std::size_t bytes = 0;
    asio::error_code ec;
    while (!ec) bytes += socket.read_some(asio::buffer(buffer), ec);
    const std::chrono::duration<double> took = Clock::now() - started;
    socket.close();
    serving.join();
    if (bytes != kLines * (kLineBytes + 2)) std::fprintf(stderr, "floor: got %zu bytes\n", bytes);
    return static_cast<double>(kLines) / took.count();
}

// Counts lines and waits for the end of the connection, as the shell's forwarding would see them.
class CountingSink : public wisp::EventSink {
  public:
    void emit(std::string_view event, wisp::Json payload) override {
        if (event == "irc:line") {
            if (payload["line"].get_ref<const std::string&>().size() == kLineBytes) lines.fetch_add(1);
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
    std::atomic<std::size_t> lines{0};

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool closed_ = false;
};

double relay_rate(LineServer& server) {
    CountingSink sink;
    wisp::Runtime runtime;
    wisp::Sockets sockets(runtime.context(), sink);
    runtime.start();
    auto serving = server.serve_one();
    std::promise<wisp::Sockets::Connected> connected;
    const auto started = Clock::now();
    sockets.connect("127.0.0.1", server.port(), false, [&](wisp::Sockets::Connected c) { connected.set_value(c); });
    auto result = connected.get_future().get();
    if (!result.error.empty()) std::fprintf(stderr, "connect failed: %s\n", result.error.c_str());
    sink.wait_closed();
    const std::chrono::duration<double> took = Clock::now() - started;
    serving.join();
    runtime.stop();
    if (sink.lines != kLines) std::fprintf(stderr, "relay: got %zu lines\n", sink.lines.load());
    return static_cast<double>(kLines) / took.count();
}

// What the event interface costs by itself: one line copied into a JSON object {id, line} and destroyed again.
double payload_nanoseconds() {
    const std::string line(kLineBytes, 'a');
    std::size_t members = 0;
    const auto started = Clock::now();
    for (std::size_t i = 0; i < kLines; ++i) {
        wisp::Json payload(wisp::Json::value_t::object);
        auto& object = payload.get_ref<wisp::Json::object_t&>();
        object.emplace("id", i);
        object.emplace("line", line);
        members += payload.size();
    }
    const std::chrono::duration<double, std::nano> took = Clock::now() - started;
    if (members != 2 * kLines) std::fprintf(stderr, "payload: %zu members\n", members);
    return took.count() / static_cast<double>(kLines);
}

}  // namespace

int main() {
    LineServer server;
    double floor = 0, relay = 0;
    for (int round = 0; round < kRounds; ++round) {
        floor = std::max(floor, floor_rate(server));
        relay = std::max(relay, relay_rate(server));
    }
    std::printf("relay of %zu lines of %zu bytes over loopback TCP (best of %d)\n", kLines, kLineBytes, kRounds);
    std::printf("  bare read loop (floor):    %12.0f lines/s\n", floor);
    std::printf("  reader -> event interface: %12.0f lines/s\n", relay);
    std::printf("  ratio: %.2f of the floor (aim: at least 0.50)\n", relay / floor);
    std::printf("  of which building one JSON payload alone: %.0f ns per line (the floor spends %.0f ns per line)\n",
                payload_nanoseconds(), 1e9 / floor);
    return 0;
}
