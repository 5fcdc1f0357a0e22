// Everything between one web view and the host that no window system decides: the command table and the state its
// commands own, the outbox, the bridge, and the page's lifecycle as the backend reports it. A backend (GTK today)
// adapts its web view's signals to the calls below and hands batches to the page; the rest happens here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/bridge.hpp"
#include "core/commands.hpp"

namespace wisp {

// Registers the host's commands on the dispatcher. The returned object owns their managed state (task runtime,
// connections); it is destroyed before the bridge goes away.
using CommandSetup = std::function<std::shared_ptr<void>(Dispatcher& commands, EventSink& events)>;

// A batch for the page and the number of the document it is meant for (see PageHost::delivered).
struct PageBatch {
    std::string text;
    std::uint64_t document = 0;
};

class PageHost {
  public:
    // `wake` is called from any thread when a batch may be taken: the backend then calls take_batch() on the thread
    // that owns the web view. `facilities` must outlive the host.
    PageHost(ShellFacilities& facilities, std::function<void()> wake, const CommandSetup& setup = {},
             Bridge::FacilityObserver observe_facility = {}, OutboxLimits limits = {});
    ~PageHost();
    PageHost(const PageHost&) = delete;
    PageHost& operator=(const PageHost&) = delete;

    // A message the page posted.
    void receive(std::string_view message);

    // The page's lifecycle, in the order the web view reports it.
    // A load began: until the new document's bridge announces itself, replies and events wait.
    void load_started();
    // The new document replaced the old one (the first document replaces nothing): what waited for the old page
    // goes, with every answer its requests still produce, and the commands forget what the old page had open.
    void load_committed();
    // A load failed. Before its commit the old document, and its bridge, are still the page: it gets on as before.
    void load_failed();
    // The web process died and the page with it: everything waits for the start document, which the backend loads
    // again.
    void process_gone();

    // The next batch, or nothing when nothing waits, the page is not ready or a batch is still out.
    std::optional<PageBatch> take_batch();
    // The page has taken the batch handed to `document` (or the call failed): the next may go. Late
    // acknowledgements of a replaced document change nothing.
    void delivered(std::uint64_t document);

    // The window has closed: the commands (and the threads they own) end first, so nothing pushes any more.
    void shut_down();

    Outbox& outbox() { return outbox_; }

  private:
    Outbox outbox_;
    OutboxEvents events_;
    Dispatcher commands_;
    Bridge bridge_;
    std::shared_ptr<void> state_;  // last member: destroyed first
    bool ready_before_load_ = false;
    bool committed_ = true;
    std::uint64_t documents_ = 0;  // documents committed so far
};

}  // namespace wisp
