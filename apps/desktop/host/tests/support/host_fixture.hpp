// The host's connection side as the shell runs it (runtime, Sockets, the IRC commands on a dispatcher), with an
// event sink that records what the page would receive.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/commands.hpp"
#include "core/irc_commands.hpp"
#include "core/runtime.hpp"
#include "core/sockets.hpp"

namespace wisp::testing {

struct Event {
    std::string name;
    Json payload;
};

class RecordingSink : public EventSink {
  public:
    void emit(std::string_view event, Json payload) override {
        std::lock_guard lock(mutex_);
        if (const auto id = payload.find("id"); id != payload.end() && id->is_number_unsigned()) {
            ++counts_[{std::string(event), id->get<std::uint64_t>()}];
        }
        events_.push_back({std::string(event), std::move(payload)});
        changed_.notify_all();
    }

    // Events of one connection, in the order emitted.
    std::vector<Event> of(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        std::vector<Event> out;
        for (const auto& e : events_) {
            if (e.payload.at("id") == id) out.push_back(e);
        }
        return out;
    }

    std::vector<Event> all() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // Waits until `done(events)` holds; false after `limit`.
    bool wait(const std::function<bool(const std::vector<Event>&)>& done,
              std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return done(events_); });
    }

    // Waits for `count` "irc:line" events of `id`.
    bool wait_lines(std::uint64_t id, std::size_t count = 1,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return wait_count("irc:line", id, count, limit);
    }

    // Waits for `count` "irc:closed" events of `id`.
    bool wait_closed(std::uint64_t id, std::size_t count = 1,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return wait_count("irc:closed", id, count, limit);
    }

  private:
    // Counted as events arrive, so that waiting for thousands of lines does not recount them all on every wake.
    bool wait_count(const std::string& name, std::uint64_t id, std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            const auto found = counts_.find({name, id});
            return found != counts_.end() && found->second >= count;
        });
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
    std::map<std::pair<std::string, std::uint64_t>, std::size_t> counts_;
};

struct Answer {
    bool ok = false;
    Json value;
    bool operator==(const Answer& other) const { return ok == other.ok && value == other.value; }
};

inline std::ostream& operator<<(std::ostream& os, const Answer& a) {
    return os << (a.ok ? "ok " : "failed ") << a.value.dump();
}

class Host {
  public:
    explicit Host(SocketsOptions options = {}) : Host(sink, std::move(options)) {}
    // Events go to `events` instead of `sink`; `events` must outlive the host.
    explicit Host(EventSink& events, SocketsOptions options = {})
        : sockets_(runtime_.context(), events, std::move(options)) {
        register_irc_commands(dispatcher_, sockets_);
        runtime_.start();
    }
    ~Host() { runtime_.stop(); }

    // Invokes a command as the page does and waits for its answer.
    Answer invoke(const std::string& command, const Json& args) {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto answer = promise->get_future();
        Reply reply([promise](bool ok, Json value) { promise->set_value({ok, std::move(value)}); });
        if (!dispatcher_.dispatch(command, args, reply)) return {false, "unknown command"};
        reply = Reply(nullptr);
        if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return {false, "no answer in time"};
        return answer.get();
    }

    Answer connect(const std::string& host, std::uint16_t port, bool tls = false) {
        return invoke("irc_connect", {{"host", host}, {"port", port}, {"tls", tls}});
    }
    Answer send(std::uint64_t id, const std::string& line) { return invoke("irc_send", {{"id", id}, {"line", line}}); }
    Answer close(std::uint64_t id) { return invoke("irc_close", {{"id", id}}); }
    // What the window does when a new document replaces the page.
    void replace_page() { dispatcher_.page_replaced(); }

    RecordingSink sink;

  private:
    Runtime runtime_;
    Sockets sockets_;
    Dispatcher dispatcher_;
};

}  // namespace wisp::testing
