// A test build of the desktop program: the same shell over a fixture document set, with commands that exist only
// here so the functional tests can prove the bridge (results, error texts, ordered events from other threads, and
// a record of the shell facilities the page called). The shipped program contains none of this.
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/commands.hpp"
#include "shell/shell.hpp"

namespace wisp {
extern const DocumentTable shell_test_documents;
}

namespace {

using wisp::Json;

// Events emitted at start-up, before the first document has even started loading.
constexpr int kBootEvents = 50;

struct TestState {
    std::mutex mutex;
    std::vector<std::thread> threads;  // joined before the outbox goes away
    Json facilities = Json::array();   // main thread only

    void spawn(std::function<void()> work) {
        std::lock_guard lock(mutex);
        threads.emplace_back(std::move(work));
    }
    ~TestState() {
        for (auto& t : threads) t.join();
    }
};

TestState* g_state = nullptr;

std::shared_ptr<void> setup(wisp::Dispatcher& commands, wisp::EventSink& events) {
    auto state = std::make_shared<TestState>();
    g_state = state.get();
    state->spawn([&events] {
        for (int i = 1; i <= kBootEvents; ++i) events.emit("test:boot", Json{{"n", i}});
    });
    commands.add("test_echo", [](const wisp::Args& a, wisp::Reply r) { r.ok(a.text("text")); });
    commands.add("test_fail", [](const wisp::Args& a, wisp::Reply r) { r.fail(a.text("text")); });
    commands.add("test_add", [](const wisp::Args& a, wisp::Reply r) {
        r.ok(Json{{"sum", a.u64("a") + a.u64("b")}, {"tls", a.boolean("tls")}, {"port", a.u16("port")}});
    });
    // Emits `count` events from another thread, then answers from that thread: the page must see every event, in
    // order, before the answer.
    commands.add("test_emit", [state = state.get(), &events](const wisp::Args& a, wisp::Reply r) {
        const auto event = a.text("event");
        const auto count = a.u64("count");
        state->spawn([event, count, r, &events] {
            for (std::uint64_t i = 1; i <= count; ++i) events.emit(event, Json{{"n", i}});
            r.ok(count);
        });
    });
    // Emits from two threads at once: each thread's events stay in their own order.
    commands.add("test_emit_two", [state = state.get(), &events](const wisp::Args& a, wisp::Reply r) {
        const auto count = a.u64("count");
        auto done = std::make_shared<std::atomic<int>>(0);
        for (const char* source : {"a", "b"}) {
            state->spawn([source, count, r, done, &events] {
                for (std::uint64_t i = 1; i <= count; ++i) {
                    events.emit("test:two", Json{{"source", source}, {"n", i}});
                    if (i % 16 == 0) std::this_thread::yield();
                }
                if (++*done == 2) r.ok(count * 2);
            });
        }
    });
    // Emits `count` events carrying `size` bytes of text each from another thread, then answers: traffic through
    // the bridge in bulk, as a busy connection makes it.
    commands.add("test_flood", [state = state.get(), &events](const wisp::Args& a, wisp::Reply r) {
        const auto event = a.text("event");
        const auto count = a.u64("count");
        const auto size = a.u64("size");
        state->spawn([event, count, size, r, &events] {
            const std::string text(size, 'f');
            for (std::uint64_t i = 1; i <= count; ++i) events.emit(event, Json{{"n", i}, {"text", text}});
            r.ok(count);
        });
    });
    // Bytes of the host's heap in use (allocated and not freed): exact, where resident memory depends on how the
    // allocator keeps what was freed.
    commands.add("test_heap", [](const wisp::Args&, wisp::Reply r) {
        const auto info = mallinfo2();
        r.ok(info.uordblks + info.hblkhd);
    });
    // Called by the start document's first inline script: the start-up benchmark's mark.
    commands.add("test_page_started", [](const wisp::Args&, wisp::Reply r) {
        if (std::getenv("WISP_TEST_REPORT_START") != nullptr) {
            std::puts("ready");
            std::fflush(stdout);
        }
        r.ok();
    });
    commands.add("test_facilities", [state = state.get()](const wisp::Args&, wisp::Reply r) {
        r.ok(state->facilities);
        state->facilities = Json::array();
    });
    return state;
}

}  // namespace

int main(int argc, char** argv) {
    wisp::shell::Hooks hooks;
    hooks.setup_commands = setup;
    hooks.observe_facility = [](std::string_view name, const Json& args) {
        if (g_state != nullptr) g_state->facilities.push_back(Json{{"name", name}, {"args", args}});
    };
    return wisp::shell::run(argc, argv, wisp::shell_test_documents, hooks);
}
