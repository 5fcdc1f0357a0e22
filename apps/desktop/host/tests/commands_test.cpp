/*
 * Checks how a dispatcher turns a command name and a JSON argument object into one answer. The
 * tests fill a small dispatcher with commands that echo, throw or fail, call it with a reply that
 * records into a vector, and compare what was recorded. They cover argument decoding with its
 * exact error texts, names that were not registered, and one reply shared by several threads. The
 * commands here finish before dispatch returns, so the recorded answers are read straight after
 * the call without waiting.
 */
#include "core/commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using wisp::Json;

struct Answer {
    bool ok = false;
    Json value;
};

// A reply that records its one answer.
struct Recorder {
    std::vector<Answer> answers;
    // The callback keeps a pointer to this recorder, so the recorder must stay in place and
    // outlive the replies it hands out. The vector has no lock: answers must arrive on the test's
    // own thread.
    wisp::Reply reply() {
        return wisp::Reply([this](bool ok, Json v) { answers.push_back({ok, std::move(v)}); });
    }
};

wisp::Dispatcher echo_dispatcher() {
    wisp::Dispatcher d;
    d.add("irc_connect", [](const wisp::Args& a, wisp::Reply r) {
        r.ok(Json{{"host", a.text("host")}, {"port", a.u16("port")}, {"tls", a.boolean("tls")}});
    });
    d.add("irc_close", [](const wisp::Args& a, wisp::Reply r) { r.ok(Json(a.u64("id"))); });
    // Leaves its reply unanswered and throws. CommandErrorTextsPassUnchanged expects the
    // exception's own text as the one answer, not the text used for an abandoned reply.
    d.add("explode", [](const wisp::Args&, wisp::Reply) { throw std::runtime_error("no such connection"); });
    d.add("fails", [](const wisp::Args&, wisp::Reply r) { r.fail("secure connection failed: bad certificate"); });
    return d;
}

TEST(Dispatcher, DecodesArgumentsByName) {
    auto d = echo_dispatcher();
    Recorder rec;
    // The members come in another order than the command reads them, with an extra `x`, so a match
    // shows that lookup goes by name and that unknown members are ignored.
    ASSERT_TRUE(
        d.dispatch("irc_connect", Json::parse(R"({"tls":true,"port":6697,"host":"irc.example","x":1})"), rec.reply()));
    ASSERT_EQ(rec.answers.size(), 1u);
    EXPECT_TRUE(rec.answers[0].ok);
    EXPECT_EQ(rec.answers[0].value, Json::parse(R"({"host":"irc.example","port":6697,"tls":true})"));
}

TEST(Dispatcher, RefusesMissingOrIllTypedArgumentsBeforeTheCommandRuns) {
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    } cases[] = {
        {"irc_connect", R"({"port":6697,"tls":true})",
         "invalid args `host` for command `irc_connect`: missing, expected a string"},
        {"irc_connect", R"({"host":7,"port":6697,"tls":true})",
         "invalid args `host` for command `irc_connect`: got number, expected a string"},
        {"irc_connect", R"({"host":"h","port":65536,"tls":true})",
         "invalid args `port` for command `irc_connect`: out of range, expected an unsigned 16-bit integer"},
        {"irc_connect", R"({"host":"h","port":-1,"tls":true})",
         "invalid args `port` for command `irc_connect`: negative, expected an unsigned 16-bit integer"},
        {"irc_connect", R"({"host":"h","port":66.5,"tls":true})",
         "invalid args `port` for command `irc_connect`: got number, expected an unsigned 16-bit integer"},
        {"irc_connect", R"({"host":"h","port":1,"tls":"yes"})",
         "invalid args `tls` for command `irc_connect`: got string, expected a boolean"},
        {"irc_close", R"({"id":-3})",
         "invalid args `id` for command `irc_close`: negative, expected an unsigned 64-bit integer"},
        {"irc_close", R"({"id":null})",
         "invalid args `id` for command `irc_close`: got null, expected an unsigned 64-bit integer"},
        {"irc_close", R"([1])",
         "invalid args `id` for command `irc_close`: arguments are not an object, expected an unsigned 64-bit integer"},
    };
    auto d = echo_dispatcher();
    for (const auto& c : cases) {
        Recorder rec;
        // True means only that the name was known. The refusal itself travels through the reply.
        ASSERT_TRUE(d.dispatch(c.command, Json::parse(c.args), rec.reply())) << c.args;
        ASSERT_EQ(rec.answers.size(), 1u) << c.args;
        EXPECT_FALSE(rec.answers[0].ok) << c.args;
        EXPECT_EQ(rec.answers[0].value, c.error) << c.args;
    }
    Recorder big;
    // This is 2^64 - 1, the largest value u64 can return. A detour through a double or a signed
    // integer would change it, so the exact echo rules both out.
    d.dispatch("irc_close", Json::parse(R"({"id":18446744073709551615})"), big.reply());
    EXPECT_EQ(big.answers.at(0).value, Json(18446744073709551615ull));
}

TEST(Dispatcher, UnknownNamesAreLeftToTheShell) {
    auto d = echo_dispatcher();
    Recorder rec;
    // Other letter case, a trailing space and the empty string must all miss: names match exactly.
    for (const char* name : {"IRC_CONNECT", "irc_connect ", "", "secret_get"}) {
        EXPECT_FALSE(d.dispatch(name, Json::object(), rec.reply())) << name;
    }
    // The replies made above went away unanswered: each fails so no page waits forever.
    ASSERT_EQ(rec.answers.size(), 4u);
    EXPECT_EQ(rec.answers[0].value, "command ended without an answer");
}

TEST(Dispatcher, CommandErrorTextsPassUnchanged) {
    auto d = echo_dispatcher();
    Recorder rec;
    d.dispatch("fails", Json::object(), rec.reply());
    d.dispatch("explode", Json::object(), rec.reply());
    ASSERT_EQ(rec.answers.size(), 2u);
    EXPECT_EQ(rec.answers[0].value, "secure connection failed: bad certificate");
    EXPECT_EQ(rec.answers[1].value, "no such connection");
}

TEST(Reply, AnswersExactlyOnceAcrossThreads) {
    std::atomic<int> calls{0};
    {
        wisp::Reply reply([&](bool, Json) { ++calls; });
        std::vector<std::thread> threads;
        // The copies share one answered state. Four threads (odd i) answer ok and four (even i)
        // fail, and whichever comes first must shut out the other seven.
        for (int i = 0; i < 8; ++i) threads.emplace_back([reply, i] { i % 2 ? reply.ok(i) : reply.fail("x"); });
        for (auto& t : threads) t.join();
        EXPECT_TRUE(reply.answered());
    }
    // Read after the reply and the threads' copies are gone, so an extra "no answer" failure sent
    // on destruction would show here as a count above 1.
    EXPECT_EQ(calls.load(), 1);
}

}  // namespace
