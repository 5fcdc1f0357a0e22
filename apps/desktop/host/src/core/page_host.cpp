/*
 * Follows the web view's page loads and holds or releases the outbox to match. A load's start
 * saves the outbox's ready flag and clears it; a failure before the commit puts it back, while a
 * commit makes the change final. Batches leave tagged with a document number, which delivered()
 * passes on to the outbox.
 */
#include "core/page_host.hpp"

#include <utility>

namespace wisp {

PageHost::PageHost(ShellFacilities& facilities, std::function<void()> wake, const CommandSetup& setup,
                   Bridge::FacilityObserver observe_facility, OutboxLimits limits)
    : outbox_(std::move(wake), limits),
      events_(outbox_),
      bridge_(commands_, facilities, outbox_, std::move(observe_facility)) {
    if (setup) state_ = setup(commands_, events_);
}

PageHost::~PageHost() {
    shut_down();
}

void PageHost::receive(std::string_view message) {
    bridge_.receive(message);
}

void PageHost::load_started() {
    ready_before_load_ = outbox_.ready();
    committed_ = false;
    outbox_.set_ready(false);
}

void PageHost::load_committed() {
    committed_ = true;
    if (documents_++ > 0) {
        outbox_.new_document();
        commands_.page_replaced();
    }
}

void PageHost::load_failed() {
    // After a commit the old page is gone, so its saved ready flag must not be restored.
    if (committed_) return;
    committed_ = true;
    outbox_.set_ready(ready_before_load_);
}

void PageHost::process_gone() {
    outbox_.set_ready(false);
}

std::optional<PageBatch> PageHost::take_batch() {
    const std::uint64_t document = outbox_.document();
    auto text = outbox_.take_batch();
    if (!text) return std::nullopt;
    return PageBatch{std::move(*text), document};
}

void PageHost::delivered(std::uint64_t document) {
    outbox_.acknowledge(document);
}

void PageHost::shut_down() {
    // Resetting an empty pointer does nothing, so the destructor may repeat an earlier call.
    state_.reset();
}

}  // namespace wisp
