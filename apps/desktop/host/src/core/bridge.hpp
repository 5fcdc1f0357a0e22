// The page side of the host, independent of any window system: messages posted by the injected bridge script are
// routed to the command dispatcher or to the shell's facilities, and everything going back to the page (replies
// and events) passes through one first-in, first-out outbox so that the page sees it in the order it happened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/commands.hpp"

namespace wisp {

// Records for the page, queued from any thread and taken as one batch on the thread that owns the web view.
// While the page is not ready (a document is loading and its bridge has not announced itself yet) records wait;
// nothing is dropped.
class Outbox {
  public:
    // `wake` is called, from the pushing thread, whenever the queue turns non-empty while the page is ready, and when
    // the page becomes ready with records waiting. The owner then calls take_batch() on its own thread.
    explicit Outbox(std::function<void()> wake);

    void push(const Json& record);
    // One record, or several separated by commas, already written as JSON text.
    void push_text(std::string_view records);

    // A new document replaced the page: what waits was meant for the old one and goes. Each document has a number;
    // an answer is queued only while the document that asked is still the page's (see push_answer).
    void new_document();
    std::uint64_t document() const;
    void push_answer(const Json& record, std::uint64_t document);

    // A JSON array text of every waiting record, oldest first; nullopt when nothing waits or the page is not ready.
    std::optional<std::string> take_batch();

    void set_ready(bool ready);
    bool ready() const;

  private:
    void queue(std::string_view records, std::optional<std::uint64_t> document);

    std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::string pending_ = "[";  // the next batch so far: "[" and the waiting records, comma-separated
    bool ready_ = false;
    bool woken_ = false;  // a wake is pending and take_batch() has not run since
    std::uint64_t document_ = 0;
};

// Events for every page listener, through the outbox.
class OutboxEvents : public EventSink {
  public:
    explicit OutboxEvents(Outbox& outbox) : outbox_(outbox) {}
    void emit(std::string_view event, Json payload) override;
    void emit_line(std::uint64_t id, std::string_view line) override;
    void emit_lines(std::uint64_t id, std::span<const std::string_view> lines) override;

  private:
    static constexpr std::size_t kKeptScratch = 1 << 20;  // bytes of a thread's record buffer kept between calls
    Outbox& outbox_;
};

// What the platform does for the page besides commands. Called on the thread that owns the window.
class ShellFacilities {
  public:
    virtual ~ShellFacilities() = default;
    virtual void minimize() = 0;
    virtual void toggle_maximize() = 0;
    virtual void close() = 0;
    virtual void start_dragging() = 0;
    virtual bool notifications_allowed() = 0;
    // "granted" when allowed, otherwise another permission state ("denied").
    virtual std::string request_notification_permission() = 0;
    virtual void show_notification(const std::string& title, const std::string& body, Reply reply) = 0;
    // Only called with an address whose scheme is_openable_url() accepts.
    virtual void open_url(const std::string& url, Reply reply) = 0;
};

// True for absolute http, https, mailto and tel addresses (scheme compared without regard to case).
bool is_openable_url(std::string_view url);

// Routes one message text from the page. Message shapes (JSON objects):
//   {"ready": true}                                   the page's bridge is installed: deliver what waits
//   {"id": ID, "command": NAME, "args": {...}}        a host command through the dispatcher
//   {"id": ID, "facility": NAME, "args": {...}}       a shell facility
// Answers go to the outbox as {"id": ID, "ok": true, "value": RESULT} or {"id": ID, "ok": false, "error": TEXT};
// events as {"event": NAME, "payload": PAYLOAD}. A text that is not well-formed JSON, or that nests deeper than
// kMaxDepth, runs nothing; it is answered with an error when its id can still be read (see bridge.cpp).
class Bridge {
  public:
    // Objects and arrays inside one another; the page's own messages nest two deep.
    static constexpr std::size_t kMaxDepth = 32;

    // Called after each facility request with its name (a test seam; the program leaves it empty).
    using FacilityObserver = std::function<void(std::string_view facility, const Json& args)>;

    Bridge(const Dispatcher& commands, ShellFacilities& facilities, Outbox& outbox, FacilityObserver observer = {});

    void receive(std::string_view message);

  private:
    void run_facility(const std::string& name, const Json& args, const Reply& reply);
    Reply reply_for(const Json& id);

    const Dispatcher& commands_;
    ShellFacilities& facilities_;
    Outbox& outbox_;
    FacilityObserver observer_;
};

}  // namespace wisp
