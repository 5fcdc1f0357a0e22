// The page side of the host, independent of any window system: messages posted by the injected bridge script are
// routed to the command dispatcher or to the shell's facilities, and everything going back to the page (replies
// and events) passes through one first-in, first-out outbox so that the page sees it in the order it happened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/commands.hpp"

namespace wisp {

// The bounds of an Outbox (the shipped program keeps these; tests make them small).
struct OutboxLimits {
    std::size_t connection = 1 << 20;  // bytes of one connection's line records waiting or in flight
    std::size_t total = 4 << 20;       // the same for all connections together
    std::size_t batch = 256 << 10;     // bytes of the records of one batch (a larger record goes alone), so that
                                       // the page takes them in steps and draws frames in between
};

// Records for the page, queued from any thread and taken in batches on the thread that owns the web view.
// While the page is not ready (a document is loading and its bridge has not announced itself yet) records wait;
// nothing is dropped.
//
// The records of received lines are what a server can send without end, so they are counted, per connection and in
// all, from the moment they are queued until the page has acknowledged the batch that carried them. A connection's
// reader asks wait_for_room() after each read and, over a bound, reads nothing more until there is room again: the
// server then meets TCP back-pressure instead of the host (and the page) holding whatever it sends. Nothing is
// dropped or reordered. Replies and other events are never held back (they come from the page's own requests and
// the ends of connections).
class Outbox {
  public:
    // `wake` is called, from the pushing thread, whenever records wait for a ready page and no batch is out (not yet
    // acknowledged), and again when the page becomes ready or acknowledges with records waiting. The owner then
    // calls take_batch() on its own thread, hands the batch to the page and, once the page has taken it,
    // acknowledge().
    explicit Outbox(std::function<void()> wake, OutboxLimits limits = {});

    void push(const Json& record);
    // One record, or several separated by commas, already written as JSON text.
    void push_text(std::string_view records);
    // "irc:line" records of connection `id` (not 0), written as push_text() takes them: counted against the bounds.
    void push_lines(std::uint64_t id, std::string_view records);

    // A new document replaced the page: what waits was meant for the old one and goes, with the batch the old page
    // had not acknowledged (its lines no longer count). Each document has a number; an answer is queued only while the
    // document that asked is still the page's (see push_answer).
    void new_document();
    std::uint64_t document() const;
    void push_answer(const Json& record, std::uint64_t document);

    // A JSON array text of the waiting records, oldest first, up to the batch size; nullopt when nothing waits or the
    // page is not ready. The lines in it stay counted until acknowledge().
    std::optional<std::string> take_batch();
    // Document `document` has taken the batches handed to it: their lines no longer count, and the next batch may
    // go. From a page that has been replaced since, it changes nothing.
    void acknowledge(std::uint64_t document);

    // True when connection `id` may read on. Otherwise its lines (or those of all connections) are over their bound,
    // and `resume` is called once, from the thread that makes room, when both are down to half their bound again, so
    // that a reader does not stop and start for every batch.
    bool wait_for_room(std::uint64_t id, const std::function<void()>& resume);
    // Bytes of connection `id`'s line records waiting or handed to the page and not yet acknowledged.
    std::size_t held_bytes(std::uint64_t id) const;

    void set_ready(bool ready);
    bool ready() const;

  private:
    // The next batches, each written as it fills: "[" and its records, comma-separated, with the counted bytes of
    // the connections whose lines are in it.
    struct Batch {
        std::string text = "[";
        std::vector<std::pair<std::uint64_t, std::size_t>> lines;
    };

    void queue(std::string_view records, std::uint64_t connection, std::optional<std::uint64_t> document);
    bool has_room(std::uint64_t id) const;
    void release(std::uint64_t id, std::size_t bytes);
    std::vector<std::function<void()>> readers_with_room();
    bool owes_wake() const;

    std::function<void()> wake_;
    const OutboxLimits limits_;
    mutable std::mutex mutex_;
    std::deque<Batch> pending_;
    bool ready_ = false;
    bool woken_ = false;       // a wake is pending and take_batch() has not run since
    bool handed_out_ = false;  // a batch has gone to the page and is not acknowledged yet
    std::uint64_t document_ = 0;
    std::vector<std::pair<std::uint64_t, std::size_t>> in_flight_;  // counted bytes of the unacknowledged batches
    std::unordered_map<std::uint64_t, std::size_t> held_;           // per connection: waiting or in flight
    std::size_t total_held_ = 0;
    std::unordered_map<std::uint64_t, std::function<void()>> stopped_readers_;
};

// Events for every page listener, through the outbox.
class OutboxEvents : public EventSink {
  public:
    explicit OutboxEvents(Outbox& outbox) : outbox_(outbox) {}
    void emit(std::string_view event, Json payload) override;
    void emit_line(std::uint64_t id, std::string_view line) override;
    void emit_lines(std::uint64_t id, std::span<const std::string_view> lines) override;
    bool wait_for_room(std::uint64_t id, const std::function<void()>& resume) override;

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
