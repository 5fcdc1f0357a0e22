/*
 * Drives the bridge between page and host without a web view. JSON texts go into Bridge::receive,
 * a fake set of facilities notes what was run, and answers and events are read back from the
 * Outbox as batches of records. The later tests use the Outbox directly to check its order across
 * threads, its text encoding and the byte limits that tell a connection's reader to pause and
 * resume. Those limit tests push line records counted as 100 bytes, so the expected figures can be
 * worked out by hand.
 */
#include "core/bridge.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "product.hpp"

namespace {

using namespace std::string_literals;

using wisp::Bridge;
using wisp::Json;

// Notes each action in order, with its arguments joined into the text, and replies before
// returning, so a test can read the answer straight after receive. The two permission methods
// leave no note; a comparison of calls therefore sees actions alone.
struct FakeFacilities : wisp::ShellFacilities {
    std::vector<std::string> calls;
    bool allowed = true;
    void minimize() override { calls.push_back("minimize"); }
    void toggle_maximize() override { calls.push_back("toggle_maximize"); }
    void close() override { calls.push_back("close"); }
    void start_dragging() override { calls.push_back("start_dragging"); }
    bool notifications_allowed() override { return allowed; }
    std::string request_notification_permission() override { return allowed ? "granted" : "denied"; }
    void show_notification(const std::string& title, const std::string& body, wisp::Reply reply) override {
        calls.push_back("show:" + title + "|" + body);
        reply.ok();
    }
    void open_url(const std::string& url, wisp::Reply reply) override {
        calls.push_back("open:" + url);
        reply.ok();
    }
};

// A bridge over a ready outbox; `send` posts one message and returns everything the page would receive.
struct Harness {
    // The outbox, dispatcher and facilities are declared before the bridge because it is
    // constructed from them; members are built in this order and destroyed in reverse.
    wisp::Outbox outbox{[] {}};
    wisp::Dispatcher commands;
    FakeFacilities facilities;
    wisp::Bridge bridge{commands, facilities, outbox};

    Harness() {
        // Without this the outbox would hold its records back and send would see no answers.
        outbox.set_ready(true);
        commands.add("echo", [](const wisp::Args& a, wisp::Reply r) { r.ok(a.text("text")); });
    }
    Json send(const Json& message) {
        bridge.receive(message.dump());
        auto batch = outbox.take_batch();
        return batch ? Json::parse(*batch) : Json::array();
    }
    // For messages that must produce exactly one record. If none came, the expectation fails and a
    // null value is returned instead of indexing an empty array.
    Json answer(const Json& message) {
        auto records = send(message);
        EXPECT_EQ(records.size(), 1u) << records.dump();
        return records.empty() ? Json() : records[0];
    }
};

TEST(Bridge, CommandsAnswerWithResultOrErrorUnderTheirId) {
    Harness h;
    EXPECT_EQ(h.answer({{"id", "d:1"}, {"command", "echo"}, {"args", {{"text", "hi"}}}}),
              (Json{{"id", "d:1"}, {"ok", true}, {"value", "hi"}}));
    // The numeric id comes back as a number, not as text. The missing argument is refused inside
    // the handler's a.text call, so its r.ok is not reached.
    EXPECT_EQ(h.answer({{"id", 7}, {"command", "echo"}, {"args", Json::object()}}),
              (Json{{"id", 7},
                    {"ok", false},
                    {"error", "invalid args `text` for command `echo`: missing, expected a string"}}));
    EXPECT_EQ(h.answer({{"id", "d:2"}, {"command", "Echo"}, {"args", Json::object()}}),
              (Json{{"id", "d:2"}, {"ok", false}, {"error", "unknown command `Echo`"}}));
}

TEST(Bridge, FacilitiesOutsideThePermittedSetAreRefused) {
    Harness h;
    // The empty name is refused like an unknown one: the facility member is present, so the
    // message does not count as malformed.
    for (const char* name : {"fs.readFile", "shell.execute", "window.create", "window.setSize", ""}) {
        auto r = h.answer({{"id", "x"}, {"facility", name}, {"args", Json::object()}});
        EXPECT_EQ(r["ok"], false) << name;
        EXPECT_EQ(r["error"], std::string("facility not permitted: ") + name);
    }
    EXPECT_TRUE(h.facilities.calls.empty());
}

TEST(Bridge, WindowVersionAndNotificationFacilities) {
    Harness h;
    // These messages carry no args member at all, which the bridge accepts for facilities that
    // need none.
    for (const char* name : {"window.minimize", "window.toggleMaximize", "window.startDragging", "window.close"}) {
        EXPECT_EQ(h.answer({{"id", "w"}, {"facility", name}})["ok"], true) << name;
    }
    EXPECT_EQ(h.facilities.calls, (std::vector<std::string>{"minimize", "toggle_maximize", "start_dragging", "close"}));
    EXPECT_EQ(h.answer({{"id", "v"}, {"facility", "app.version"}})["value"], std::string(wisp::product::kVersion));
    EXPECT_EQ(h.answer({{"id", "p"}, {"facility", "notification.isPermissionGranted"}})["value"], true);
    h.facilities.allowed = false;
    EXPECT_EQ(h.answer({{"id", "p"}, {"facility", "notification.requestPermission"}})["value"], "denied");

    h.facilities.calls.clear();
    EXPECT_EQ(
        h.answer({{"id", "n"}, {"facility", "notification.show"}, {"args", {{"title", "T"}, {"body", "B"}}}})["ok"],
        true);
    // The body may be left out and arrives as empty text, giving "show:Only|". A title of the
    // wrong type is refused before the facility runs, so the list below has two entries for three
    // requests.
    EXPECT_EQ(h.answer({{"id", "n"}, {"facility", "notification.show"}, {"args", {{"title", "Only"}}}})["ok"], true);
    auto bad = h.answer({{"id", "n"}, {"facility", "notification.show"}, {"args", {{"title", 5}}}});
    EXPECT_EQ(bad["error"], "invalid args `title` for command `notification.show`: got number, expected a string");
    EXPECT_EQ(h.facilities.calls, (std::vector<std::string>{"show:T|B", "show:Only|"}));
}

TEST(Bridge, OpenUrlOnlyForWebMailAndPhoneAddresses) {
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {
        {"https://wisp.example/about", true},
        {"HTTP://wisp.example/", true},
        {"mailto:someone@wisp.example", true},
        {"tel:+3212345678", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<b>x</b>", false},
        {"wisp://app/index.html", false},
        {"ftp://wisp.example/", false},
        {"https:no-slashes", false},
        {"http://", false},
        {"mailto:", false},
        {"/relative/path", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Each address is tried on the predicate and then through the bridge, to show that the
        // facility obeys the same rule. A fresh harness per case starts the count of calls at
        // zero.
        EXPECT_EQ(wisp::is_openable_url(c.url), c.opens) << c.url;
        Harness h;
        auto r = h.answer({{"id", 1}, {"facility", "opener.openUrl"}, {"args", {{"url", c.url}}}});
        EXPECT_EQ(r["ok"], c.opens) << c.url;
        EXPECT_EQ(h.facilities.calls.size(), c.opens ? 1u : 0u) << c.url;
        if (!c.opens) {
            EXPECT_NE(r["error"].get<std::string>().find("only http, https, mailto and tel"), std::string::npos);
        }
    }
}

TEST(Bridge, MalformedMessagesAreIgnoredOrRefused) {
    Harness h;
    // None of these has an id an answer could go to: some are not objects, one lacks the member,
    // and the last has an object in its place.
    for (const char* text :
         {"", "not json", "[]", "42", "{\"command\":\"echo\"}", "{\"id\":{},\"command\":\"echo\"}"}) {
        h.bridge.receive(text);
        EXPECT_FALSE(h.outbox.take_batch().has_value()) << text;
    }
    // With a readable id but neither a command nor a facility, the same kind of mistake is
    // answered.
    EXPECT_EQ(h.answer({{"id", "m"}})["error"], "malformed bridge message");
}

// A text the bridge cannot take runs nothing, whatever its size or depth; the page still gets an answer whenever the
// request's id can be read, or its promise would never settle.
TEST(Bridge, RefusedTextsRunNothingAndAreAnsweredWhenTheirIdCanBeRead) {
    // Puts depth arrays around a zero, so nest(2) is "[[0]]".
    const auto nest = [](std::size_t depth) { return std::string(depth, '[') + "0" + std::string(depth, ']'); };
    const std::string deep = nest(100000);
    constexpr auto kTooDeep = "bridge message nested too deeply";
    constexpr auto kNotJson = "bridge message is not well-formed JSON";
    struct Case {
        std::string text;
        std::optional<Json> id;  // the id the refusal is answered under; none: no answer at all
        const char* error = nullptr;
    };
    // Excess depth does not hide an id that follows the nested value, as the case with id 3 shows,
    // whereas an id placed after badly formed text is not found, as with "late". The cases without
    // an id expect silence, so their error stays null and is not read.
    const Case cases[] = {
        {R"({"id":"d:1","command":"count","args":)" + deep + "}", "d:1", kTooDeep},
        {R"({"id":"d:2","command":"count","args":)" + std::string(100000, '['), "d:2", kTooDeep},
        {R"({"args":)" + deep + R"(,"id":3,"command":"count"})", 3, kTooDeep},
        {R"({"id":"d:4","command":"count","args":{"n":)" + nest(Bridge::kMaxDepth - 1) + "}}", "d:4", kTooDeep},
        {deep, std::nullopt},
        // A lone surrogate, as JSON.stringify writes it, and bytes that are not UTF-8.
        {R"({"id":"s:1","command":"count","args":{"line":"\ud800"}})", "s:1", kNotJson},
        {R"({"id":"s:2","command":"count","args":{"line":"\udc00\ud800"}})", "s:2", kNotJson},
        {"{\"id\":\"s:3\",\"command\":\"count\",\"args\":{\"line\":\"caf\xe9\"}}", "s:3", kNotJson},
        {R"({"id":7e0,"command":"count","args":{"line":"\ud800"}})", 7.0, kNotJson},
        {R"({"id":"s:4","command":"count","args":{"line":"x"})", "s:4", kNotJson},
        // The first member named "id" of the outer object, read whole before the fault, or no answer.
        {R"({"id":"first","id":"second","args":"\ud800"})", "first", kNotJson},
        {R"({"id":"\ud800","command":"count"})", std::nullopt},
        {R"({"command":"count","args":"\ud800","id":"late"})", std::nullopt},
        {R"({"args":{"id":"inner","line":"\ud800"}})", std::nullopt},
        {R"({"id":{"x":1},"id":"second","args":"\ud800"})", std::nullopt},
        {R"({"id":true,"args":"\ud800"})", std::nullopt},
        {R"(["id","\ud800"])", std::nullopt},
    };
    for (const auto& c : cases) {
        Harness h;
        int ran = 0;
        // The handler would raise ran, so a count still at zero shows that the refused text did
        // not reach the command.
        h.commands.add("count", [&](const wisp::Args&, wisp::Reply r) { r.ok(++ran); });
        // Some texts are over 200,000 characters long; the start is enough to tell which case
        // failed.
        const auto label = c.text.substr(0, 60);
        EXPECT_NO_THROW(h.bridge.receive(c.text)) << label;
        const auto batch = h.outbox.take_batch();
        if (c.id) {
            ASSERT_TRUE(batch.has_value()) << label;
            EXPECT_EQ(Json::parse(*batch), Json::array({{{"id", *c.id}, {"ok", false}, {"error", c.error}}})) << label;
        } else {
            EXPECT_FALSE(batch.has_value()) << label;
        }
        EXPECT_EQ(ran, 0) << label;
    }

    // As deep as the bridge takes: the command runs.
    Harness h;
    // The outer object and args take two levels, so kMaxDepth - 2 arrays reach exactly kMaxDepth.
    // Case d:4 above has one array more and is refused.
    const auto deepest = R"({"id":"d:5","command":"echo","args":{"text":"x","n":)" + nest(Bridge::kMaxDepth - 2) + "}}";
    h.bridge.receive(deepest);
    EXPECT_EQ(Json::parse(*h.outbox.take_batch()), Json::parse(R"([{"id":"d:5","ok":true,"value":"x"}])"));
}

// Found by fuzzing: a "ready" member that is not a boolean threw out of receive() and ended the program.
TEST(Bridge, ReadyOtherThanTrueIsAnOrdinaryMember) {
    wisp::Outbox outbox{[] {}};
    wisp::Dispatcher commands;
    commands.add("echo", [](const wisp::Args& a, wisp::Reply r) { r.ok(a.text("text")); });
    FakeFacilities facilities;
    wisp::Bridge bridge{commands, facilities, outbox};
    for (const char* text : {R"({"ready":1})", R"({"ready":"true"})", R"({"ready":null})", R"({"ready":false})",
                             R"({"ready":{},"id":"r","command":"echo","args":{"text":"hi"}})"}) {
        EXPECT_NO_THROW(bridge.receive(text)) << text;
        EXPECT_FALSE(outbox.ready()) << text;
    }
    // The last text in the loop also carried a command, which ran while the outbox was not ready.
    // Its answer has waited until now, and it is the sole record, so the other four texts produced
    // none.
    bridge.receive(R"({"ready":true})");
    EXPECT_EQ(Json::parse(*outbox.take_batch()), Json::parse(R"([{"id":"r","ok":true,"value":"hi"}])"));
}

TEST(Outbox, RecordsWaitUntilThePageIsReadyAndKeepTheirOrder) {
    std::atomic<int> wakes{0};
    wisp::Outbox outbox([&] { ++wakes; });
    wisp::OutboxEvents events(outbox);
    events.emit("irc:line", Json{{"n", 1}});
    events.emit("irc:line", Json{{"n", 2}});
    EXPECT_FALSE(outbox.take_batch().has_value());
    // No wake is sent while the page could not take a batch; becoming ready with two records
    // waiting then causes a single one.
    EXPECT_EQ(wakes, 0);
    outbox.set_ready(true);
    EXPECT_EQ(wakes, 1);
    events.emit("irc:closed", Json{{"n", 3}});
    EXPECT_EQ(wakes, 1) << "one wake covers everything queued until the batch is taken";
    auto batch = Json::parse(*outbox.take_batch());
    ASSERT_EQ(batch.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(batch[i]["payload"]["n"], i + 1);
    EXPECT_EQ(batch[2]["event"], "irc:closed");
    EXPECT_FALSE(outbox.take_batch().has_value());

    // A new document loading: records wait again, nothing is lost.
    outbox.set_ready(false);
    events.emit("irc:line", Json{{"n", 4}});
    EXPECT_FALSE(outbox.take_batch().has_value());
    outbox.set_ready(true);
    EXPECT_EQ(Json::parse(*outbox.take_batch())[0]["payload"]["n"], 4);
}

TEST(Bridge, ANewDocumentGetsNeitherTheOldPagesWaitingRecordsNorItsLateAnswers) {
    Harness h;
    std::optional<wisp::Reply> pending;
    // The reply is copied out and kept, so the handler returns without answering. The empty array
    // from send below confirms that nothing was queued yet.
    h.commands.add("later", [&](const wisp::Args&, wisp::Reply r) { pending = r; });
    std::vector<int> replaced;
    h.commands.on_page_replaced([&] { replaced.push_back(1); });
    EXPECT_EQ(h.send(Json{{"id", 1}, {"command", "later"}}), Json::array());
    wisp::OutboxEvents events(h.outbox);
    events.emit("irc:line", Json{{"n", 1}});

    // Unlike set_ready(false), which keeps waiting records, new_document discards them, here the
    // queued irc:line event. The callbacks added with on_page_replaced are run by the separate
    // page_replaced call.
    h.outbox.new_document();
    h.commands.page_replaced();
    EXPECT_EQ(replaced.size(), 1u);
    // The old page's command answers now: the new page, whose first request may also be id 1, must not see it.
    pending->ok("for the old page");
    EXPECT_FALSE(h.outbox.take_batch().has_value());
    // The id is the same as the old request's, so a leaked late answer would show up here as a
    // second record or the wrong value. No new set_ready call is needed after the change of
    // document.
    const auto answer = h.answer(Json{{"id", 1}, {"command", "echo"}, {"args", {{"text", "for the new page"}}}});
    EXPECT_EQ(answer["value"], "for the new page");
    events.emit("irc:closed", Json{{"n", 2}});
    EXPECT_EQ(Json::parse(*h.outbox.take_batch())[0]["payload"]["n"], 2) << "events after the change reach the page";
}

TEST(Outbox, ManyThreadsEachKeepTheirOrderAndNothingIsLost) {
    wisp::Outbox outbox([] {});
    outbox.set_ready(true);
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<Json> received;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (true) {
            // done has to be read before the batch is taken. Were it read after an empty take, a
            // writer could push its last record and finish in between, and the reader would stop
            // without it. Read first, a true value means every writer has been joined, so an empty
            // outbox stays empty.
            const bool last = done.load();
            if (auto batch = outbox.take_batch()) {
                for (auto& r : Json::parse(*batch)) received.push_back(r);
            } else if (last) {
                break;
            }
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) outbox.push(Json{{"t", t}, {"i", i}});
        });
    }
    for (auto& w : writers) w.join();
    done = true;
    reader.join();
    ASSERT_EQ(received.size(), static_cast<size_t>(kThreads * kEach));
    // next[t] is the number expected next from writer t. Records of different writers may mix
    // freely, as in 0/0, 1/0, 0/1, but each writer's own numbers must rise from zero without a gap
    // or repeat.
    std::vector<int> next(kThreads, 0);
    for (const auto& r : received) EXPECT_EQ(r["i"].get<int>(), next[r["t"].get<int>()]++);
}

TEST(Outbox, InvalidUtf8FromAPeerDoesNotLoseTheBatch) {
    wisp::Outbox outbox([] {});
    outbox.set_ready(true);
    // Neither 0xe9 before a space nor 0xff is valid UTF-8. The batch must still parse and hold
    // both records; how the bad bytes are replaced is left open here.
    outbox.push(Json{{"event", "irc:line"}, {"payload", std::string("caf\xe9 \xff")}});
    outbox.push(Json{{"event", "irc:line"}, {"payload", "next"}});
    auto batch = Json::parse(*outbox.take_batch());
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[1]["payload"], "next");
}

}  // namespace

namespace {

// A received line reaches the page as the same text whether it is emitted as a line, with the other lines of its
// read, or as a JSON tree.
TEST(OutboxEvents, LineEventsAreWrittenAsTheirJsonTree) {
    // The invalid line includes a surrogate coded as three bytes, which UTF-8 forbids. No expected
    // output is spelled out, because the tree route's text serves as the reference for the other
    // two.
    std::vector<std::string> lines = {
        ":n!u@h PRIVMSG #c :hello",
        "quote \" backslash \\ slash / del \x7f",
        std::string("controls \x01\x08\x09\x0a\x0c\x0d\x1b\x1f end"),
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
        "invalid \xe9 \xff\xfe \xed\xa0\x80",
        "",
    };
    // Text is looked at several bytes at a time: each byte that needs care, at every offset of a longer line.
    for (const auto& special : {"\""s, "\\"s, "\x1f"s, "\0"s, "\x7f"s, "\xc3\xa9"s, "\xff"s}) {
        // Offsets 0 to 17 move the special text across the 8 and 16 byte edges, and the 17 letters
        // behind it keep it away from the end. Seven specials at 18 offsets add 126 lines. The s
        // suffix keeps the zero byte, which a plain C string would end at.
        for (std::size_t at = 0; at <= 17; ++at) lines.push_back(std::string(at, 'x') + special + std::string(17, 'y'));
    }
    // The views point into the strings, so they are made after the last push_back; a growing
    // vector could move the strings and leave the views dangling.
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    // The second id is the largest unsigned 64-bit value, which a signed integer could not hold
    // and a double would round.
    for (const auto id : {std::uint64_t{7}, std::uint64_t{18446744073709551615u}}) {
        wisp::Outbox fast([] {}), batched([] {}), tree([] {});
        for (auto* outbox : {&fast, &batched, &tree}) outbox->set_ready(true);
        wisp::OutboxEvents fast_events(fast), batched_events(batched), tree_events(tree);
        for (const auto& line : lines) {
            fast_events.emit_line(id, line);
            tree_events.emit("irc:line", Json{{"id", id}, {"line", line}});
        }
        batched_events.emit_lines(id, views);
        // The batches are compared as raw text, not as parsed JSON, so member order and the form
        // of each escape must agree as well.
        const auto expected = *tree.take_batch();
        EXPECT_EQ(*fast.take_batch(), expected);
        EXPECT_EQ(*batched.take_batch(), expected);
    }
}

}  // namespace

namespace {

// ---- bounds of the lines waiting for the page

// A line record of connection `id`: the outbox counts 100 bytes for it (its JSON text and a separator).
void push_line(wisp::OutboxEvents& events, std::uint64_t id) {
    // The fixed text is 50 characters including the comma, which leaves 50 of filler. This holds
    // for ids of one digit; id 10 would make the record 101 bytes.
    static const std::string text(
        100 - std::string_view(R"({"event":"irc:line","payload":{"id":1,"line":""}},)").size(), 'x');
    events.emit_line(id, text);
}

// An outbox over a page that takes batches on demand, counting wakes and resumed readers.
struct Flow {
    // The limits are, in order, the bytes one connection may hold, the bytes all may hold
    // together, and the size of a batch. The wake callback captures this, so a Flow must stay
    // where it was built.
    explicit Flow(wisp::OutboxLimits limits, bool ready = true) : outbox([this] { ++wakes; }, limits), events(outbox) {
        outbox.set_ready(ready);
    }
    // A reader asking for room; `resumed[id]` counts its resumptions.
    bool room(std::uint64_t id) {
        // True means the reader may go on at once. On false the callback is kept and runs later,
        // when enough has been released.
        return outbox.wait_for_room(id, [this, id] { ++resumed[id]; });
    }
    // Pushes lines of `id` until its reader is told to stop; returns how many.
    int fill(std::uint64_t id) {
        // The line is pushed before room is asked for, so the count includes the line that reaches
        // the bound. The cap of 10000 ends the loop should the bound not work.
        int n = 0;
        do {
            push_line(events, id);
            ++n;
        } while (room(id) && n < 10000);
        return n;
    }
    // Takes one batch and acknowledges it; the records it carried.
    Json take() {
        auto batch = outbox.take_batch();
        if (!batch) return Json::array();
        // Held bytes fall at the acknowledgement, not when the batch is taken. It names the
        // current document, since one for an earlier document is ignored.
        outbox.acknowledge(outbox.document());
        return Json::parse(*batch);
    }

    // The counters come before the outbox so that they exist whenever its callbacks run.
    int wakes = 0;
    std::map<std::uint64_t, int> resumed;
    wisp::Outbox outbox;
    wisp::OutboxEvents events;
};

TEST(OutboxBounds, AConnectionOverItsBoundStopsUntilThePageHasTakenItDownToHalf) {
    Flow f({1000, 100000, 300});
    EXPECT_EQ(f.fill(1), 10) << "stops at its bound";
    EXPECT_EQ(f.outbox.held_bytes(1), 1000u);
    EXPECT_TRUE(f.room(2)) << "another connection reads on";
    push_line(f.events, 2);

    // Batches of three records: 1000 → 700 → 400 held. The reader goes on at half the bound, not before.
    EXPECT_EQ(f.take().size(), 3u);
    EXPECT_EQ(f.outbox.held_bytes(1), 700u);
    EXPECT_EQ(f.resumed[1], 0);
    EXPECT_EQ(f.take().size(), 3u);
    EXPECT_EQ(f.outbox.held_bytes(1), 400u);
    EXPECT_EQ(f.resumed[1], 1);
    EXPECT_TRUE(f.room(1));
    // Four lines of connection 1 and the one of connection 2 remain: a batch of three, a batch of
    // two, then the empty array that ends the loop.
    while (!f.take().empty()) {
    }
    EXPECT_EQ(f.outbox.held_bytes(1), 0u);
    EXPECT_EQ(f.outbox.held_bytes(2), 0u);
    EXPECT_EQ(f.resumed[1], 1) << "resumed once";
}

TEST(OutboxBounds, AllConnectionsTogetherHaveABoundOfTheirOwn) {
    Flow f({1000, 2500, 100000});
    for (const std::uint64_t id : {1, 2, 3}) {
        // Nine lines keep each connection at 900 bytes, under its own bound of 1000, so the
        // refusals below can come from the shared bound of 2500 alone.
        for (int i = 0; i < 9; ++i) push_line(f.events, id);
    }
    EXPECT_FALSE(f.room(4)) << "2700 bytes held in all: even a quiet connection waits";
    EXPECT_FALSE(f.room(1));
    EXPECT_EQ(f.outbox.held_bytes(4), 0u);
    EXPECT_EQ(f.take().size(), 27u);
    // One acknowledgement releases all 2700 bytes and resumes both waiting readers. Connections 2
    // and 3 did not ask for room, so they have no entry.
    EXPECT_EQ(f.resumed, (std::map<std::uint64_t, int>{{1, 1}, {4, 1}}));
}

TEST(OutboxBounds, BatchesStopAtTheirSizeAndTheNextWaitsForTheAcknowledgement) {
    Flow f({100000, 100000, 350});
    // A line counts 100 bytes and a closed event about 42, so two pairs make 284 and the next line
    // would bring 384, over the limit of 350.
    for (int i = 0; i < 10; ++i) {
        push_line(f.events, 1);
        f.events.emit("irc:closed", Json{{"id", i}});
    }
    f.outbox.push(Json{{"big", std::string(1000, 'b')}});
    EXPECT_EQ(f.wakes, 1);

    auto first = f.outbox.take_batch();
    ASSERT_TRUE(first.has_value());
    EXPECT_LE(first->size(), 352u) << "350 bytes of records and the brackets";
    push_line(f.events, 1);
    EXPECT_EQ(f.wakes, 1) << "no wake while the page has a batch it has not acknowledged";
    f.outbox.acknowledge(f.outbox.document());
    // Acknowledging with records still waiting causes the next wake; without it the page would not
    // learn of them.
    EXPECT_EQ(f.wakes, 2);

    std::vector<Json> records;
    for (auto& r : Json::parse(*first)) records.push_back(r);
    for (Json batch = f.take(); !batch.empty(); batch = f.take()) {
        // A record too large for the limit travels alone, so the size is checked just for batches
        // of several.
        if (batch.size() > 1) {
            EXPECT_LE(batch.dump().size(), 352u);
        }
        for (auto& r : batch) records.push_back(r);
    }
    // Ten lines, ten closed events, the big record and the line pushed after the first batch make
    // 22.
    ASSERT_EQ(records.size(), 22u);
    // Lines sit at even places and closed events at odd ones, so the event at index 7 must carry
    // id 3.
    for (std::size_t i = 0; i < 20; i += 2) {
        EXPECT_EQ(records[i]["event"], "irc:line");
        EXPECT_EQ(records[i + 1]["payload"]["id"], i / 2);
    }
    EXPECT_EQ(records[20]["big"].get<std::string>().size(), 1000u) << "a record larger than a batch goes alone";
    EXPECT_EQ(records[21]["event"], "irc:line");
}

TEST(OutboxBounds, LinesCountWhileThePageLoadsAndANewDocumentReleasesThem) {
    Flow f({1000, 100000, 300}, /*ready=*/false);
    // The page is not ready, yet the lines count and the reader is stopped at the tenth, which
    // keeps a slow load from queueing without bound.
    EXPECT_EQ(f.fill(1), 10);
    EXPECT_FALSE(f.outbox.take_batch().has_value());
    f.outbox.set_ready(true);
    EXPECT_EQ(f.wakes, 1);
    ASSERT_TRUE(f.outbox.take_batch().has_value());  // handed to the old page, never acknowledged
    const auto old_document = f.outbox.document();

    f.outbox.new_document();
    // Three lines had been handed over without an acknowledgement and seven were still queued; the
    // new document releases both groups and resumes the reader stopped by fill.
    EXPECT_EQ(f.outbox.held_bytes(1), 0u);
    EXPECT_EQ(f.resumed[1], 1);
    EXPECT_TRUE(f.room(1));
    EXPECT_FALSE(f.outbox.take_batch().has_value()) << "the old page's lines are gone";

    // The new page's lines count from nothing; the old page's late acknowledgement changes nothing.
    for (int i = 0; i < 4; ++i) push_line(f.events, 1);
    // The batch takes three of the four lines. The old document's acknowledgement leaves all 400
    // bytes held, and the current one releases 300.
    ASSERT_TRUE(f.outbox.take_batch().has_value());
    f.outbox.acknowledge(old_document);
    EXPECT_EQ(f.outbox.held_bytes(1), 400u);
    f.outbox.acknowledge(f.outbox.document());
    EXPECT_EQ(f.outbox.held_bytes(1), 100u);
}

TEST(OutboxBounds, RepliesAndOtherEventsAreNeitherCountedNorHeldBack) {
    Flow f({1000, 2500, 100000}, /*ready=*/false);
    f.outbox.push_answer(Json{{"id", 1}, {"ok", true}, {"value", std::string(5000, 'v')}}, f.outbox.document());
    f.events.emit("irc:closed", Json{{"id", 1}, {"reason", std::string(5000, 'r')}});
    // Either 5000-byte value alone would exceed both bounds if it counted, yet the connection may
    // read on. Such records are still subject to waiting for the page, which is not ready here.
    EXPECT_TRUE(f.room(1));
    EXPECT_EQ(f.outbox.held_bytes(1), 0u);
}

}  // namespace
