// The host's IRC commands against a real IRC network on loopback (tests/interop/host-sockets.test.js starts the
// network and passes its addresses in the environment). Talks through the dispatcher exactly as the page does:
// irc_connect, irc_send, irc_close, and the "irc:line" / "irc:closed" events.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>

#include "core/commands.hpp"
#include "core/irc_commands.hpp"
#include "core/runtime.hpp"
#include "core/sockets.hpp"

namespace {

using namespace std::chrono_literals;
using wisp::Json;

// Throws instead of falling back to a default; main turns the exception into a failure, so a run
// without the network cannot look like a pass.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) throw std::runtime_error(std::string("missing environment variable ") + name);
    return v;
}

// Collects the host's events until the test asks for them. The mutex lets emit and next run on
// different threads.
class Events : public wisp::EventSink {
  public:
    void emit(std::string_view event, Json payload) override {
        std::lock_guard lock(mutex_);
        queue_.push_back({std::string(event), std::move(payload)});
        cv_.notify_all();
    }
    // The next event of connection `id`, or nullopt after `limit`.
    std::optional<std::pair<std::string, Json>> next(std::uint64_t id, std::chrono::milliseconds limit = 15s) {
        std::unique_lock lock(mutex_);
        // Fixed once, before the loop: events of other connections also wake the wait, and must
        // not extend the limit each time.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Searching from the front returns one connection's events in the order they came,
            // while those of other connections stay queued for their own callers.
            for (auto it = queue_.begin(); it != queue_.end(); ++it) {
                if (it->second["id"] == id) {
                    auto e = *it;
                    queue_.erase(it);
                    return e;
                }
            }
            if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::pair<std::string, Json>> queue_;
};

struct Host {
    explicit Host(wisp::SocketsOptions options) : sockets(runtime.context(), events, std::move(options)) {
        // The commands are registered before the runtime starts, so the dispatcher is complete
        // before any work runs.
        wisp::register_irc_commands(dispatcher, sockets);
        runtime.start();
    }
    // Stops the runtime while the sockets and the event queue still exist; the members are
    // destroyed only after this body.
    ~Host() { runtime.stop(); }

    std::pair<bool, Json> call(const std::string& command, Json args) {
        // Shared with the callback, because an answer may come after the 30 second wait has given
        // up. It then sets a promise nobody reads instead of writing to a dead stack frame.
        auto promise = std::make_shared<std::promise<std::pair<bool, Json>>>();
        auto answer = promise->get_future();
        dispatcher.dispatch(command, args, wisp::Reply([promise](bool ok, Json v) {
                                promise->set_value({ok, std::move(v)});
                            }));
        if (answer.wait_for(30s) != std::future_status::ready) return {false, "no answer"};
        return answer.get();
    }

    // The order of these members matters: sockets is built from the runtime's context and from
    // events, so both must be declared before it, and are then destroyed after it.
    wisp::Runtime runtime;
    Events events;
    wisp::Sockets sockets;
    wisp::Dispatcher dispatcher;
};

int passed = 0;
int failed = 0;

// Counts and goes on instead of stopping, so one run reports all the checks it reaches.
void check(bool ok, const std::string& what) {
    std::cout << (ok ? "ok   " : "FAIL ") << what << "\n";
    (ok ? passed : failed)++;
}

// Registers as a guest, joins a room, says something, and closes: the server sees our lines and we see its answers.
void session(Host& host, const std::string& server, std::uint16_t port, bool tls, const std::string& nick) {
    const std::string label = tls ? "TLS" : "plain TCP";
    auto [ok, id] = host.call("irc_connect", {{"host", server}, {"port", port}, {"tls", tls}});
    check(ok && id.is_number_unsigned(), label + ": irc_connect answers a connection id (" + id.dump() + ")");
    if (!ok) return;
    const auto cid = id.get<std::uint64_t>();
    // CAP LS makes the server hold registration open until CAP END. No capability is requested, so
    // the two follow each other at once, and NICK and USER can complete the registration.
    for (const char* line : {"CAP LS 302", "CAP END"}) host.call("irc_send", {{"id", cid}, {"line", line}});
    host.call("irc_send", {{"id", cid}, {"line", "NICK " + nick}});
    host.call("irc_send", {{"id", cid}, {"line", "USER wisp 0 * :Wisp interop"}});
    bool welcomed = false, joined = false;
    // Bounds the loop if the server keeps talking but our JOIN never comes back; a silent server
    // ends it through the time limit in next.
    for (int i = 0; i < 200 && !joined; ++i) {
        auto e = host.events.next(cid);
        if (!e || e->first != "irc:line") break;
        const std::string line = e->second["line"];
        // Skips the five characters of "PING ", so "PING :abc" is answered with "PONG :abc". A
        // server may hold back its welcome, or drop us, until it gets this.
        if (line.starts_with("PING ")) host.call("irc_send", {{"id", cid}, {"line", "PONG " + line.substr(5)}});
        // A numeric reply names its target, as in ":server 001 hostplain :Welcome". The flag makes
        // sure that JOIN is sent only once, and only after registration.
        if (!welcomed && line.find(" 001 " + nick + " ") != std::string::npos) {
            welcomed = true;
            host.call("irc_send", {{"id", cid}, {"line", "JOIN #interop"}});
        }
        // The prefix ":nick!" marks the line as our own join, not that of someone else in the
        // room.
        if (line.find(" JOIN ") != std::string::npos && line.starts_with(":" + nick + "!")) joined = true;
    }
    check(welcomed, label + ": the server welcomes us (001)");
    check(joined, label + ": our JOIN comes back");
    auto [closed_ok, closed] = host.call("irc_close", {{"id", cid}});
    check(closed_ok && closed.is_null(), label + ": irc_close answers null");
    std::optional<std::pair<std::string, Json>> e;
    // Skips the lines that arrived before the close took effect. The loop stops at the first other
    // event, or with an empty `e` when time runs out.
    while ((e = host.events.next(cid)) && e->first == "irc:line") {
    }
    check(e && e->first == "irc:closed" && e->second["reason"] == "closed",
          label + ": exactly the writer's \"closed\" ends the connection");
    // That nothing comes can only be shown by waiting, so a short limit replaces the usual 15
    // seconds.
    check(!host.events.next(cid, 500ms), label + ": nothing follows the end");
}

}  // namespace

int main() {
    try {
        const std::string server = env("WISP_TESTNET_HOST");
        const auto plain = static_cast<std::uint16_t>(std::stoi(env("WISP_TESTNET_PLAIN_PORT")));
        const auto secure = static_cast<std::uint16_t>(std::stoi(env("WISP_TESTNET_TLS_PORT")));
        std::ifstream ca_file(env("WISP_TESTNET_CA"));
        const std::string ca{std::istreambuf_iterator<char>(ca_file), std::istreambuf_iterator<char>()};

        {
            // Both sessions share this host, so the plain and the TLS connection run over the same
            // sockets and event queue, told apart by connection id.
            Host trusting(wisp::SocketsOptions{.extra_roots_pem = {ca}});
            session(trusting, server, plain, false, "hostplain");
            session(trusting, server, secure, true, "hosttls");
        }
        {
            // The shipped trust anchors alone do not know the test CA.
            Host shipped(wisp::SocketsOptions{});
            auto [ok, error] = shipped.call("irc_connect", {{"host", server}, {"port", secure}, {"tls", true}});
            // The text is read only after a failure: a successful answer would be a number, and
            // get<std::string> would throw on it.
            check(!ok && error.get<std::string>().starts_with("secure connection failed: "),
                  "TLS without the test CA fails: " + error.dump());
        }
    } catch (const std::exception& e) {
        std::cout << "FAIL " << e.what() << "\n";
        ++failed;
    }
    std::cout << passed << " passed, " << failed << " failed\n";
    // The exit status tells the calling script the result: any failed check, or an exception
    // caught above, gives 1.
    return failed == 0 ? 0 : 1;
}
