#include "core/page_host.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using wisp::Json;

struct NoFacilities : wisp::ShellFacilities {
    void minimize() override {}
    void toggle_maximize() override {}
    void close() override {}
    void start_dragging() override {}
    bool notifications_allowed() override { return false; }
    std::string request_notification_permission() override { return "denied"; }
    void show_notification(const std::string&, const std::string&, wisp::Reply reply) override { reply.ok(); }
    void open_url(const std::string&, wisp::Reply reply) override { reply.ok(); }
};

// What the commands of one run own: the events they can send and the requests still waiting for an answer.
struct CommandState {
    wisp::EventSink* events = nullptr;
    std::vector<wisp::Reply> held;
    int* replaced = nullptr;
    bool* ended = nullptr;
    ~CommandState() {
        // Connections end with the run and say so: the outbox and the bridge must still be there.
        events->emit("irc:closed", Json{{"id", 1}});
        *ended = true;
    }
};

// One page host driven the way a web view reports its page: a load begins, commits or fails, the process dies; the
// page posts messages and takes batches. `page()` is everything the page has been handed so far, in order, each
// record as "answer ID" or "event NAME".
struct Page {
    NoFacilities facilities;
    int replaced = 0;
    bool ended = false;
    CommandState* state = nullptr;
    std::unique_ptr<wisp::PageHost> host;

    Page() {
        host = std::make_unique<wisp::PageHost>(
            facilities, [] {},
            [this](wisp::Dispatcher& commands, wisp::EventSink& events) {
                auto owned = std::make_shared<CommandState>();
                owned->events = &events;
                owned->replaced = &replaced;
                owned->ended = &ended;
                state = owned.get();
                commands.add("hold", [this](const wisp::Args&, wisp::Reply reply) { state->held.push_back(reply); });
                commands.on_page_replaced([this] { ++replaced; });
                return owned;
            });
    }

    void ready() { host->receive(R"({"ready":true})"); }
    void request(const std::string& id) { host->receive(Json{{"id", id}, {"command", "hold"}}.dump()); }
    void event(const std::string& name) { state->events->emit(name, Json::object()); }

    // Takes every batch the page may have now, acknowledging each one.
    std::vector<std::string> page() {
        std::vector<std::string> seen;
        while (auto batch = host->take_batch()) {
            for (const auto& record : Json::parse(batch->text)) {
                seen.push_back(record.contains("id") && record.contains("ok")
                                   ? "answer " + record["id"].get<std::string>()
                                   : "event " + record["event"].get<std::string>());
            }
            host->delivered(batch->document);
        }
        return seen;
    }

    // The start document, loaded and announced.
    void start() {
        host->load_started();
        host->load_committed();
        ready();
    }
};

using Seen = std::vector<std::string>;

TEST(PageHost, TheFirstDocumentGetsWhatWaitedForItsBridge) {
    Page p;
    p.host->load_started();
    p.event("early");
    p.host->load_committed();
    EXPECT_EQ(p.page(), Seen{});
    p.ready();
    EXPECT_EQ(p.page(), Seen{"event early"});
    EXPECT_EQ(p.replaced, 0);
}

TEST(PageHost, AReloadDropsWhatWasMeantForTheOldPageAndItsLateAnswers) {
    Page p;
    p.start();
    p.request("old");
    p.event("before");
    // A batch handed to the old page and never acknowledged: the old page is gone before it answers.
    auto unanswered = p.host->take_batch();
    ASSERT_TRUE(unanswered);

    p.host->load_started();
    p.event("meanwhile");
    EXPECT_EQ(p.page(), Seen{});
    p.host->load_committed();
    EXPECT_EQ(p.replaced, 1);
    p.state->held[0].ok("late");              // the old page's request, answered after the new document committed
    p.host->delivered(unanswered->document);  // changes nothing for the new page
    p.event("after");
    EXPECT_EQ(p.page(), Seen{});  // the new bridge has not announced itself yet
    p.ready();
    p.request("new");
    p.state->held[1].ok();
    EXPECT_EQ(p.page(), (Seen{"event after", "answer new"}));
}

TEST(PageHost, ALoadThatFailsBeforeItsCommitLeavesTheOldPageAsItWas) {
    Page p;
    p.start();
    p.request("asked");
    p.host->load_started();
    p.event("meanwhile");
    EXPECT_EQ(p.page(), Seen{});
    p.host->load_failed();
    p.state->held[0].ok();
    EXPECT_EQ(p.page(), (Seen{"event meanwhile", "answer asked"}));
    EXPECT_EQ(p.replaced, 0);

    // A failure after the commit (the new document's own load went wrong) changes nothing: that page is the page,
    // and it is ready once its bridge says so.
    p.host->load_started();
    p.host->load_committed();
    p.host->load_failed();
    p.event("waits");
    EXPECT_EQ(p.page(), Seen{});
    p.ready();
    EXPECT_EQ(p.page(), Seen{"event waits"});
    EXPECT_EQ(p.replaced, 1);
}

TEST(PageHost, AFirstDocumentThatFailsKeepsEverythingForTheNextTry) {
    Page p;
    p.host->load_started();
    p.event("kept");
    p.host->load_failed();
    EXPECT_EQ(p.page(), Seen{});
    p.start();
    EXPECT_EQ(p.page(), Seen{"event kept"});
}

TEST(PageHost, AWebProcessThatDiesTakesItsPageAndItsRequestsWithIt) {
    Page p;
    p.start();
    p.request("lost");
    p.host->process_gone();
    p.event("dropped");
    p.state->held[0].ok();
    EXPECT_EQ(p.page(), Seen{});
    // The backend loads the start document again.
    p.host->load_started();
    p.host->load_committed();
    EXPECT_EQ(p.replaced, 1);
    p.ready();
    EXPECT_EQ(p.page(), Seen{});
    p.event("new");
    EXPECT_EQ(p.page(), Seen{"event new"});
}

TEST(PageHost, TheCommandStateEndsFirstAndMaySayGoodbye) {
    Page p;
    p.start();
    p.host->shut_down();
    EXPECT_TRUE(p.ended);
    EXPECT_EQ(p.page(), Seen{"event irc:closed"});
    p.host.reset();  // a second end changes nothing

    Page q;
    q.start();
    q.host.reset();  // without shut_down(): the state still ends while the outbox is there
    EXPECT_TRUE(q.ended);
}

}  // namespace
