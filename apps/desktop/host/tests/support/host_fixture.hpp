// The host's connection side as the shell runs it (runtime, Sockets, the IRC commands on a dispatcher), with an
// event sink that records what the page would receive.
#pragma once

#include <atomic>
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
    explicit Host(SocketsOptions options = {}) : sockets_(runtime_.context(), sink, std::move(options)) {
        register_irc_commands(dispatcher_, sockets_);
        runtime_.start();
    }
    ~Host() { runtime_.stop(); }

    // Invokes a command as the page does and waits for its answer.
    Answer invoke(const std::string& command, const Json& args) {
        auto answer = invoke_later(command, args);
        if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return {false, "no answer in time"};
        return answer.get();
    }

    // Invokes a command as the page does; the command has started when this returns, its answer comes later.
    std::future<Answer> invoke_later(const std::string& command, const Json& args) {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto answer = promise->get_future();
        Reply reply([promise](bool ok, Json value) { promise->set_value({ok, std::move(value)}); });
        if (!dispatcher_.dispatch(command, args, reply)) reply.fail("unknown command");
        return answer;
    }

    // As invoke_later(), and the answer is also recorded in `sink`, as the event "answer" {"id": the command's
    // result}, so that its place among the events can be checked.
    std::future<Answer> invoke_noted(const std::string& command, const Json& args) {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto answer = promise->get_future();
        Reply reply([this, promise](bool ok, Json value) {
            sink.emit("answer", Json{{"id", value}});
            promise->set_value({ok, std::move(value)});
        });
        if (!dispatcher_.dispatch(command, args, reply)) reply.fail("unknown command");
        return answer;
    }

    // Keeps every thread of the runtime busy until the returned handle goes: nothing of the host runs meanwhile,
    // while the network goes on.
    std::shared_ptr<void> hold_runtime() {
        auto release = std::make_shared<std::promise<void>>();
        std::shared_future<void> released = release->get_future().share();
        auto held = std::make_shared<std::atomic<std::size_t>>(0);
        for (std::size_t i = 0; i < kRuntimeThreads; ++i) {
            asio::post(runtime_.context(), [released, held] {
                ++*held;
                held->notify_all();
                released.wait();
            });
        }
        for (auto n = held->load(); n < kRuntimeThreads; n = held->load()) held->wait(n);
        return std::shared_ptr<void>(nullptr, [release](void*) { release->set_value(); });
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
    static constexpr std::size_t kRuntimeThreads = 2;
    Runtime runtime_{kRuntimeThreads};
    Sockets sockets_;
    Dispatcher dispatcher_;
};

}  // namespace wisp::testing
