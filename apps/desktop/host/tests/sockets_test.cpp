/*
 * Drives the host's IRC connections through its commands, against real servers on the loopback
 * interface, and checks both the answers and the events that follow. A Host takes the commands and
 * its sink collects the events, while a LoopbackServer hands out a Peer for the server's end of
 * each accepted connection. A typical test connects, acts on one end, waits in the sink for a
 * number of lines or closed events, and then compares what was collected. Ids count from one
 * within each Host, so tests with a fresh Host simply call their first connection 1.
 */
#include "core/sockets.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/host_fixture.hpp"
#include "support/loopback_server.hpp"
#include "support/test_pki.hpp"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using wisp::Json;
using wisp::testing::Answer;
using wisp::testing::Event;
using wisp::testing::Host;
using wisp::testing::LoopbackServer;

// The expected failure holds the whole error text, so comparing answers checks the exact wording
// and not a fragment.
Answer failed(const char* text) {
    return {false, Json(text)};
}

// Keeps the order in which the events were collected, so comparing the result also checks the
// order of delivery. A line event without its "line" field throws and fails the test.
std::vector<std::string> lines_of(const std::vector<Event>& events) {
    std::vector<std::string> lines;
    for (const auto& e : events) {
        if (e.name == "irc:line") lines.push_back(e.payload.at("line").get<std::string>());
    }
    return lines;
}

// Gives one entry per closed event, so the size shows how often closing was reported. When the
// server ends or breaks the connection the tests expect two, the cause and then "closed"; when the
// page closes it, "closed" alone.
std::vector<std::string> closes_of(const std::vector<Event>& events) {
    std::vector<std::string> reasons;
    for (const auto& e : events) {
        if (e.name == "irc:closed") reasons.push_back(e.payload.at("reason").get<std::string>());
    }
    return reasons;
}

// Port 0 lets a valid name be tested without any network traffic: "invalid port" proves that the
// name passed. The row with both an empty name and port 0 must complain about the name, which
// fixes the order of the checks.
TEST(IrcConnect, ChecksHostThenPortBeforeConnecting) {
    Host host;
    // 249 letters and the 4 bytes of ".com" make 253, the longest name accepted; the row that
    // appends "x" has 254 and is refused.
    const std::string longest = std::string(249, 'a') + ".com";  // 253 bytes
    struct Case {
        std::string host;
        unsigned port;
        const char* error;
    } cases[] = {
        {"", 6667, "invalid server name"},
        {longest + "x", 6667, "invalid server name"},
        {"[::1]", 6667, "invalid server name"},
        {"irc.example.org/x", 6667, "invalid server name"},
        {"irc_example.org", 6667, "invalid server name"},
        {"irc.example.org ", 6667, "invalid server name"},
        {"ïrc.example.org", 6667, "invalid server name"},
        {"", 0, "invalid server name"},
        {"irc.example.org", 0, "invalid port"},
        {longest, 0, "invalid port"},  // 253 bytes pass the name check
        {"::1", 0, "invalid port"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host.invoke("irc_connect", {{"host", c.host}, {"port", c.port}, {"tls", false}}), failed(c.error))
            << c.host << " " << c.port;
    }
    EXPECT_TRUE(host.sink.all().empty());
}

TEST(IrcConnect, RefusesIllTypedArgumentsWithTheBridgesOwnText) {
    Host host;
    // 70000 does not fit into 16 bits, whose largest value is 65535, so the argument is refused
    // before the command's own port check, with a different text.
    auto answer = host.invoke("irc_connect", {{"host", "localhost"}, {"port", 70000u}, {"tls", false}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value,
              "invalid args `port` for command `irc_connect`: out of range, expected an unsigned 16-bit "
              "integer");
    answer = host.invoke("irc_send", {{"id", -1}, {"line", "x"}});
    EXPECT_EQ(answer.value, "invalid args `id` for command `irc_send`: negative, expected an unsigned 64-bit integer");
}

TEST(IrcConnect, ConnectsToLiteralsAndNamesWithIdsCountingFromOne) {
    Host host;
    LoopbackServer v4("127.0.0.1");
    LoopbackServer v6("::1");
    EXPECT_EQ(host.connect("127.0.0.1", v4.port()), (Answer{true, 1}));
    EXPECT_EQ(host.connect("::1", v6.port()), (Answer{true, 2}));
    EXPECT_EQ(host.connect("localhost", v4.port()), (Answer{true, 3}));
    std::vector<std::unique_ptr<wisp::testing::Peer>> peers;
    // The order matches the three connects above: the first and the third, by address and by name,
    // both end at the IPv4 server.
    for (auto* server : {&v4, &v6, &v4}) {
        peers.push_back(server->accept());
        ASSERT_NE(peers.back(), nullptr);
    }
    // Absence cannot be waited for, so a short pause gives a stray event time to show up.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(host.sink.all().empty()) << "connecting emits nothing";
}

TEST(IrcConnect, ReportsRefusedAndTimedOutConnections) {
    wisp::SocketsOptions options;
    // A short limit keeps the timeout case below quick.
    options.connect_limit = 300ms;
    Host host(options);
    EXPECT_EQ(host.connect("127.0.0.1", wisp::testing::unused_port()), failed("could not connect: Connection refused"));

    // A listener whose accept queue is full drops further connection attempts, so they neither succeed nor fail.
    LoopbackServer full("127.0.0.1", 0, /*backlog=*/0);
    // With a backlog of 0 Linux still lets one finished connection wait, and this one takes that
    // place. It stays in the queue although the temporary Host is gone at the end of the
    // statement, because nothing accepts it.
    auto occupied = Host().connect("127.0.0.1", full.port());
    ASSERT_TRUE(occupied.ok);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(host.connect("127.0.0.1", full.port()), failed("connection timed out"));
    // The bound is far above the 300 ms limit so that a slow machine does not fail it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    // Without a reachable name server the resolver may not answer in time either.
    auto answer = host.connect("name.invalid", 6667);
    EXPECT_FALSE(answer.ok);
    const auto text = answer.value.get<std::string>();
    EXPECT_TRUE(text.rfind("could not connect: ", 0) == 0 || text == "connection timed out") << answer;
}

// True once a connection from this machine to `port` on 127.0.0.1 is waiting for the server's answer to its SYN.
bool connecting_to(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    char remote[16];
    std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
    std::string line;
    // The first row holds the column titles.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, peer, state;
        fields >> slot >> local >> peer >> state;
        // The state has to be checked as well, since the connection that occupies the queue has
        // the same remote address but is already established.
        if (peer == remote && state == "02") return true;  // SYN_SENT
    }
    return false;
}

// A server that has spoken and closed by the time the host notices that its connection is made: the page is given
// the connection's id before any of its lines, or they would reach nobody.
TEST(IrcConnect, AnswersBeforeTheFirstEventOfTheNewConnection) {
    Host host;
    // The other host's connection fills the accept queue, so the attempt under test hangs until
    // the test makes room.
    LoopbackServer full("127.0.0.1", 0, /*backlog=*/0);
    Host other;
    ASSERT_TRUE(other.connect("127.0.0.1", full.port()).ok);
    // This call also records the answer in the sink as an entry named "answer", so a single list
    // shows its place among the events.
    auto connecting = host.invoke_noted("irc_connect", {{"host", "127.0.0.1"}, {"port", full.port()}, {"tls", false}});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The attempt must be under way before the runtime is held, because the second accept below
    // needs a connection from it.
    while (!connecting_to(full.port())) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the host never tried to connect";
        std::this_thread::yield();
    }
    {
        // Held until the end of this block. Accepting the occupier makes room, the kernel's
        // repeated SYN then gets through, and the server speaks and closes before the host can
        // take note of any of it.
        const auto held = host.hold_runtime();
        auto occupier = full.accept();
        ASSERT_TRUE(occupier);
        auto server = full.accept();
        ASSERT_TRUE(server);
        server->send("ERROR :Closing link: (K-Lined)\r\n");
        server->close();
    }
    const auto answer = connecting.get();
    ASSERT_TRUE(answer.ok) << answer;
    const auto id = answer.value.get<std::uint64_t>();
    // Two closed events are due: the end seen while reading, and the final "closed".
    ASSERT_TRUE(host.sink.wait_closed(id, 2));
    std::vector<std::string> seen;
    for (const auto& e : host.sink.of(id)) {
        seen.push_back(e.name + (e.name == "irc:line" ? " " + e.payload.at("line").get<std::string>() : ""));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"answer", "irc:line ERROR :Closing link: (K-Lined)", "irc:closed",
                                              "irc:closed"}));
}

// The rows with id 99, which does not exist, fix the order of the checks: empty, too long,
// forbidden characters, and the connection last. A line of 4606 bytes plus a CR breaks two rules
// and must be reported as too long.
TEST(IrcSend, ChecksTheLineBeforeTheConnection) {
    Host host;
    LoopbackServer server;
    ASSERT_TRUE(host.connect("127.0.0.1", server.port()).ok);
    auto peer = server.accept();
    // The longest line accepted; with the CR and LF added on sending it takes 4608 bytes.
    const std::string max(4606, 'x');
    // The limit counts bytes and not characters: 1536 euro signs of 3 bytes each make 4608 bytes,
    // which is over 4606.
    const std::string euros = [] {
        std::string s;
        for (int i = 0; i < 1536; ++i) s += "\xE2\x82\xAC";
        return s;
    }();
    struct Case {
        std::uint64_t id;
        std::string line;
        Answer answer;
    } cases[] = {
        {99, "", failed("empty line")},
        {1, "", failed("empty line")},
        {1, max + "x", failed("line too long")},
        {99, max + "\r", failed("line too long")},
        {1, euros, failed("line too long")},
        {99, "PRIVMSG #a :b\r", failed("line contains CR, LF or NUL")},
        {1, "PRIVMSG #a :b\nQUIT", failed("line contains CR, LF or NUL")},
        {1, "PRIVMSG #a :\0"s, failed("line contains CR, LF or NUL")},
        {99, "PING x", failed("no such connection")},
        {1, max, {true, nullptr}},
        {1, "PRIVMSG #a :\xC3\xA9", {true, nullptr}},
    };
    for (const auto& c : cases) EXPECT_EQ(host.send(c.id, c.line), c.answer) << c.line.substr(0, 40);
    // The two accepted lines are the first things the server reads, so none of the refused ones
    // was written even in part.
    EXPECT_EQ(peer->read_line(), max + "\r\n");
    EXPECT_EQ(peer->read_line(), "PRIVMSG #a :\xC3\xA9\r\n");
}

// The server reads nothing: the kernel buffers fill, the writer blocks, then the queue fills. A first refusal can
// come while the writer is still draining into the kernel (a loaded machine), so the queue only counts as stuck
// when it is still full after a pause. Returns how many lines were queued; `refused` gets the last refusal.
std::size_t fill_until_stuck(Host& host, const std::string& filler, Answer& refused) {
    std::size_t queued = 0;
    // The cap ends the loop if sending never gets stuck.
    while (queued < 20000) {
        refused = host.send(1, "PRIVMSG #a :" + std::to_string(queued) + " " + filler);
        if (refused.ok) {
            ++queued;
            continue;
        }
        std::this_thread::sleep_for(150ms);
        // The retry carries the same number as the refused line, and the counter moves on only
        // after success, so the accepted lines are numbered from 0 without gaps and callers can
        // rebuild them exactly.
        refused = host.send(1, "PRIVMSG #a :" + std::to_string(queued) + " " + filler);
        if (!refused.ok) break;
        ++queued;
    }
    return queued;
}

TEST(IrcSend, ReportsAFullQueueWhileTheWriterIsBlockedAndWritesTheWaitingLinesLaterInOrder) {
    Host host;
    // A small receive buffer on the server's side makes the kernel fill up after fewer lines.
    LoopbackServer server("127.0.0.1", /*receive_buffer=*/4096);
    ASSERT_TRUE(host.connect("127.0.0.1", server.port()).ok);
    auto peer = server.accept();
    const std::string filler(4000, 'f');
    Answer refused;
    const std::size_t queued = fill_until_stuck(host, filler, refused);
    EXPECT_EQ(refused, failed("send queue full or closed"));
    // The count includes lines the writer has already passed to the kernel, so it may exceed the
    // queue's capacity but not fall below it.
    EXPECT_GE(queued, wisp::Sockets::kQueueCapacity);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(host.send(1, "PRIVMSG #a :still full"), failed("send queue full or closed"));
    EXPECT_TRUE(host.sink.all().empty()) << "a full queue does not close the connection";

    // Reading starts the blocked writer again. Each line is compared with its number, so a lost,
    // repeated or swapped line fails at the index where it happens.
    for (std::size_t i = 0; i < queued; ++i) {
        auto line = peer->read_line();
        ASSERT_TRUE(line.has_value()) << i;
        ASSERT_EQ(*line, "PRIVMSG #a :" + std::to_string(i) + " " + filler + "\r\n");
    }
    // The last waiting line has been read by now, so the queue has emptied and must accept lines
    // again on the same connection.
    EXPECT_EQ(host.send(1, "PRIVMSG #a :room again"), (Answer{true, nullptr}));
    EXPECT_EQ(peer->read_line(), "PRIVMSG #a :room again\r\n");
}

TEST(IrcClose, WaitsForRoomInAFullQueueAndStillWritesEveryLineFirst) {
    Host host;
    LoopbackServer server("127.0.0.1", /*receive_buffer=*/4096);
    ASSERT_TRUE(host.connect("127.0.0.1", server.port()).ok);
    auto peer = server.accept();
    const std::string filler(4000, 'f');
    Answer refused;
    const std::size_t queued = fill_until_stuck(host, filler, refused);
    // Closing blocks while the queue is full, and this thread is the one that has to drain it, so
    // the request runs on another.
    auto closing = std::async(std::launch::async, [&] { return host.close(1); });
    EXPECT_EQ(closing.wait_for(200ms), std::future_status::timeout) << "the close request waits for room";
    // The id stops accepting lines as soon as closing has begun, even though the close has not
    // been answered yet.
    EXPECT_EQ(host.send(1, "PING x"), failed("no such connection"));

    std::string expected;
    for (std::size_t i = 0; i < queued; ++i) expected += "PRIVMSG #a :" + std::to_string(i) + " " + filler + "\r\n";
    // A plain truth check keeps a mismatch from printing both strings, which hold about 4000 bytes
    // for each line.
    EXPECT_TRUE(peer->read_to_end() == expected) << "every queued line, in order, then the end";
    EXPECT_TRUE(peer->ended());
    EXPECT_EQ(closing.get(), (Answer{true, nullptr}));
    ASSERT_TRUE(host.sink.wait_closed(1));
    std::this_thread::sleep_for(100ms);
    // The pause before this would let a second closed event arrive; exactly one is allowed.
    EXPECT_EQ(closes_of(host.sink.of(1)), std::vector<std::string>{"closed"});
}

TEST(Reader, DeliversLinesAsTheServerFramesThem) {
    Host host;
    LoopbackServer server;
    ASSERT_TRUE(host.connect("127.0.0.1", server.port()).ok);
    auto peer = server.accept();
    // 8704 bytes is the longest line delivered. The one of 8705 is dropped whole, and the line
    // after it must still arrive.
    const std::string longest(8704, 'L');
    // The pieces in turn: extra CRs before the line end are stripped, an empty line gives no
    // event, the overlong line and the one holding a NUL are dropped, and the byte FF becomes
    // U+FFFD. In the last complete line a bare LF is enough to end it, while the CR in the middle
    // and the trailing spaces stay. Text without a line end is dropped when the server closes. The
    // s suffix keeps the NUL from cutting the literal short.
    peer->send("PING :abc\r\r\n\r\n"s + longest + "\r\n" + std::string(8705, 'D') + "\r\nafter the long one\r\n" +
               "bad\0byte\r\n"s + "caf\xFF\r\n" + "\x01mid\rdle  \n" + "unterminated");
    peer->close();
    ASSERT_TRUE(host.sink.wait_closed(1, 2));
    const auto events = host.sink.of(1);
    EXPECT_EQ(lines_of(events), (std::vector<std::string>{"PING :abc", longest, "after the long one", "caf\xEF\xBF\xBD",
                                                          "\x01mid\rdle  "}));
    EXPECT_EQ(closes_of(events), (std::vector<std::string>{"server closed the connection", "closed"}));
    // Comparing the serialized payload shows that it holds these two fields and no others.
    EXPECT_EQ(events.front().payload.dump(), R"({"id":1,"line":"PING :abc"})");
    EXPECT_EQ(events.back().payload.dump(), R"({"id":1,"reason":"closed"})");
    EXPECT_EQ(host.send(1, "PING x"), failed("no such connection"));
}

// A server sending without pause: every line arrives whole and in order, however the reads cut the stream, and
// the connection's writer still gets its turn in between.
void busy_connection(bool tls) {
    static const wisp::testing::TestAuthority authority;
    wisp::SocketsOptions options;
    // The test authority is added as a root so that the host accepts the certificate issued below,
    // which names the IP address because the connection is made to a literal.
    options.extra_roots_pem = {authority.cert_pem()};
    Host host(options);
    LoopbackServer server;
    const auto certificate = authority.issue({"IP:127.0.0.1"});
    // The server accepts on another thread because a TLS handshake needs both ends at work:
    // connecting does not answer until the server has done its part.
    auto accepting =
        std::async(std::launch::async, [&] { return tls ? server.accept_tls(certificate) : server.accept(); });
    ASSERT_TRUE(host.connect("127.0.0.1", server.port(), tls).ok);
    auto peer = accepting.get();
    ASSERT_TRUE(peer);
    std::vector<std::string> expected;
    std::string burst;
    for (std::size_t i = 0; i < 6000; ++i) {
        std::string line = "PRIVMSG #c :" + std::to_string(i) + " " + std::string(i * 7919 % 1500, 'x');
        if (i % 1000 == 1) line += " caf\xC3\xA9";
        // Six of the lines, numbers 2, 1002 and so on, carry an invalid byte and are expected with
        // U+FFFD in its place. The six before them carry a valid two-byte character, which must
        // come through unchanged wherever a read cuts it.
        burst += line + (i % 1000 == 2 ? " \xFF\r\n" : "\r\n");
        expected.push_back(i % 1000 == 2 ? line + " \xEF\xBF\xBD" : line);
    }
    // Sending runs beside the test, which meanwhile has to send a line of its own and read it at
    // the server.
    auto sending = std::async(std::launch::async, [&] { peer->send(burst); });
    // After a hundred lines the reader is known to be at work, so the PING competes with incoming
    // traffic.
    ASSERT_TRUE(host.sink.wait_lines(1, 100));
    ASSERT_TRUE(host.send(1, "PING during").ok);
    EXPECT_EQ(peer->read_line(), "PING during\r\n");
    sending.get();
    ASSERT_TRUE(host.sink.wait_lines(1, expected.size()));
    EXPECT_TRUE(lines_of(host.sink.of(1)) == expected);
    EXPECT_EQ(host.close(1), (Answer{true, nullptr}));
    ASSERT_TRUE(host.sink.wait_closed(1));
}

TEST(Reader, KeepsUpWithABusyConnection) {
    busy_connection(false);
}

TEST(Reader, KeepsUpWithABusyTlsConnection) {
    busy_connection(true);
}

TEST(IrcClose, WritesQueuedLinesThenShutsDownWithOneClosedEvent) {
    Host host;
    LoopbackServer server;
    ASSERT_TRUE(host.connect("127.0.0.1", server.port()).ok);
    auto peer = server.accept();
    std::string expected;
    // The server reads none of these before the close is requested, so the read to the end below
    // proves that closing let them all out.
    for (int i = 0; i < 50; ++i) {
        const std::string line = "PRIVMSG #a :" + std::to_string(i);
        ASSERT_TRUE(host.send(1, line).ok);
        expected += line + "\r\n";
    }
    EXPECT_EQ(host.close(1), (Answer{true, nullptr}));
    EXPECT_EQ(host.send(1, "QUIT"), failed("no such connection"));
    EXPECT_EQ(peer->read_to_end(), expected);
    EXPECT_TRUE(peer->ended());
    ASSERT_TRUE(host.sink.wait_closed(1));
    // The host has shut its side, but the server can still send. Such a late line must produce no
    // event, and the server's own close no second "closed".
    peer->send("ERROR :late\r\n");
    peer->close();
    std::this_thread::sleep_for(200ms);
    const auto events = host.sink.of(1);
    EXPECT_EQ(closes_of(events), std::vector<std::string>{"closed"});
    EXPECT_TRUE(lines_of(events).empty());
    EXPECT_EQ(host.close(1), (Answer{true, nullptr})) << "closing twice is quiet";
}

TEST(IrcClose, ANewPageEndsEveryConnectionOfTheOldOneAfterItsQueuedLines) {
    Host host;
    LoopbackServer server;
    ASSERT_TRUE(host.connect("127.0.0.1", server.port()).ok);
    auto first = server.accept();
    ASSERT_TRUE(host.connect("127.0.0.1", server.port()).ok);
    auto second = server.accept();
    // Only the first connection gets a line, so the second shows that an idle one is ended too,
    // with nothing written to it.
    ASSERT_TRUE(host.send(1, "QUIT :reloading").ok);
    host.replace_page();
    EXPECT_EQ(first->read_to_end(), "QUIT :reloading\r\n");
    EXPECT_EQ(second->read_to_end(), "");
    EXPECT_TRUE(first->ended() && second->ended());
    ASSERT_TRUE(host.sink.wait_closed(1) && host.sink.wait_closed(2));
    EXPECT_EQ(closes_of(host.sink.of(1)), std::vector<std::string>{"closed"});
    EXPECT_EQ(closes_of(host.sink.of(2)), std::vector<std::string>{"closed"});
    EXPECT_EQ(host.send(2, "PING x"), failed("no such connection"));
    // The new page's own connections count on from there.
    EXPECT_EQ(host.connect("127.0.0.1", server.port()), (Answer{true, 3}));
}

// A connection still being made when a new page replaces the old one is not left open behind it, signed in with
// nobody to use it: it is shut as soon as it is made, and the old page's (dropped) answer is a failure.
TEST(IrcClose, ANewPageAlsoEndsTheConnectionsOfTheOldOneStillBeingOpened) {
    static const wisp::testing::TestAuthority authority;
    wisp::SocketsOptions options;
    options.extra_roots_pem = {authority.cert_pem()};
    Host host(options);
    const auto abandoned = failed("connection abandoned while it was being opened");

    // TLS: the server holds its side of the handshake back until the page has been replaced.
    LoopbackServer server;
    // Returns at once with a future, since the answer cannot come while the server holds back the
    // handshake.
    auto handshaking =
        host.invoke_later("irc_connect", {{"host", "127.0.0.1"}, {"port", server.port()}, {"tls", true}});
    auto peer = server.accept();
    ASSERT_TRUE(peer);
    host.replace_page();
    // The handshake has to succeed after the page was replaced; otherwise the failure could come
    // from TLS and not from the connection being abandoned.
    ASSERT_TRUE(peer->start_tls(authority.issue({"IP:127.0.0.1"})));
    EXPECT_EQ(handshaking.get(), abandoned);
    EXPECT_EQ(peer->read_to_end(), "");
    EXPECT_TRUE(peer->ended());

    // TCP: the connection waits in a full accept queue until the page has been replaced.
    LoopbackServer full("127.0.0.1", 0, /*backlog=*/0);
    Host other;
    ASSERT_TRUE(other.connect("127.0.0.1", full.port()).ok);
    // The accept queue is full, so this attempt is still pending when the page is replaced. The
    // two accepts that follow first clear the occupier away and then take the late connection.
    auto connecting = host.invoke_later("irc_connect", {{"host", "127.0.0.1"}, {"port", full.port()}, {"tls", false}});
    host.replace_page();
    auto occupier = full.accept();
    ASSERT_TRUE(occupier);
    auto late = full.accept();
    ASSERT_TRUE(late);
    EXPECT_EQ(connecting.get(), abandoned);
    EXPECT_EQ(late->read_to_end(), "");
    EXPECT_TRUE(late->ended());

    EXPECT_TRUE(host.sink.all().empty()) << "nobody was given these connections: no events";
    // The new page's connections are its own.
    auto mine = host.connect("127.0.0.1", server.port());
    ASSERT_TRUE(mine.ok);
    auto accepted = server.accept();
    ASSERT_TRUE(accepted);
    // The id is taken from the answer, so the test does not depend on whether the abandoned
    // attempts used up numbers.
    EXPECT_EQ(host.send(mine.value.get<std::uint64_t>(), "PING x"), (Answer{true, nullptr}));
    EXPECT_EQ(accepted->read_line(), "PING x\r\n");
}

TEST(IrcClose, OfAnUnknownIdAnswersNullAndEmitsNothing) {
    Host host;
    EXPECT_EQ(host.close(42), (Answer{true, nullptr}));
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(host.sink.all().empty());
}

TEST(Reader, ReportsAResetConnectionAsAConnectionError) {
    Host host;
    LoopbackServer server;
    ASSERT_TRUE(host.connect("127.0.0.1", server.port()).ok);
    auto peer = server.accept();
    // Unread data at close makes the kernel send a reset instead of an end of stream.
    ASSERT_TRUE(host.send(1, "PING unread").ok);
    // Gives the line time to reach the server's receive buffer, where it has to lie unread for the
    // close to cause a reset.
    std::this_thread::sleep_for(50ms);
    peer->close(/*abrupt=*/true);
    ASSERT_TRUE(host.sink.wait_closed(1, 2));
    const auto reasons = closes_of(host.sink.of(1));
    // The cause comes first and the final "closed" last, the same order as after an orderly end by
    // the server.
    EXPECT_EQ(reasons.front(), "connection error: Connection reset by peer");
    EXPECT_EQ(reasons.back(), "closed");
}

// Many connections opened, used and closed at once from several threads (also run under the thread sanitizer).
void many_connections_at_once(bool tls) {
    // Four client threads share 24 connections, six each: thread 1 opens numbers 1, 5, 9, 13, 17
    // and 21. With 40 lines on each connection the servers should count 960 in all.
    constexpr int kConnections = 24;
    constexpr int kLines = 40;
    static const wisp::testing::TestAuthority authority;
    wisp::SocketsOptions options;
    options.extra_roots_pem = {authority.cert_pem()};
    Host host(options);
    LoopbackServer server;
    const auto certificate = authority.issue({"IP:127.0.0.1"});
    std::vector<std::thread> servers;
    std::atomic<int> echoed{0};
    for (int i = 0; i < kConnections; ++i) {
        // One server thread per connection. Which thread gets which client is left to chance, so
        // nothing below may depend on it.
        servers.emplace_back([&] {
            auto peer = tls ? server.accept_tls(certificate) : server.accept();
            if (!peer) return;
            // Echo every line back, then see the client's end.
            while (auto line = peer->read_line()) {
                // Counted before the echo is sent, so a line still counts when the client has gone
                // and the echo fails.
                ++echoed;
                try {
                    peer->send(*line);
                } catch (const std::runtime_error&) {
                    // The client may be gone already; its lines are still read to the end.
                }
            }
        });
    }
    std::vector<std::thread> clients;
    std::mutex mutex;
    std::vector<std::uint64_t> ids;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        // The thread number is copied because the loop variable changes while the thread runs;
        // what is captured by reference outlives the join below.
        clients.emplace_back([&, t] {
            for (int i = t; i < kConnections; i += 4) {
                auto answer = host.connect("127.0.0.1", server.port(), tls);
                if (!answer.ok) {
                    ++failures;
                    continue;
                }
                const auto id = answer.value.get<std::uint64_t>();
                {
                    // All four client threads append to the same vector.
                    std::lock_guard lock(mutex);
                    ids.push_back(id);
                }
                for (int n = 0; n < kLines; ++n) {
                    if (!host.send(id, "PRIVMSG #c :" + std::to_string(n)).ok) ++failures;
                }
                // Half close themselves; the other half are closed from another thread below.
                if (i % 2 == 0 && !host.close(id).ok) ++failures;
            }
        });
    }
    for (auto& c : clients) c.join();
    ASSERT_EQ(failures.load(), 0);
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(kConnections));
    // The threads finish connecting in any order. Once sorted, the ids must be exactly 1 to 24,
    // which rules out both gaps and duplicates.
    std::sort(ids.begin(), ids.end());
    for (int i = 0; i < kConnections; ++i)
        EXPECT_EQ(ids[static_cast<std::size_t>(i)], static_cast<std::uint64_t>(i + 1));

    // This closes every id, including the half already closed, so a repeated close is exercised as
    // well. It has to come before the servers are joined, since their threads keep reading until
    // the client's end is seen.
    std::thread closer([&] {
        for (auto id : ids) host.close(id);
    });
    closer.join();
    for (auto& s : servers) s.join();
    for (auto id : ids) ASSERT_TRUE(host.sink.wait_closed(id)) << id;
    std::this_thread::sleep_for(100ms);
    for (auto id : ids) {
        const auto events = host.sink.of(id);
        const auto reasons = closes_of(events);
        ASSERT_FALSE(reasons.empty());
        // A connection error reported before "closed" would show up as the first reason.
        EXPECT_EQ(reasons.front(), "closed") << id;
        // Echoes that arrived before the close are whole lines, in order.
        const auto lines = lines_of(events);
        // A connection may close before all its echoes are back, so fewer than 40 lines are fine,
        // but those seen must run from 0 without a gap.
        for (std::size_t n = 0; n < lines.size(); ++n) EXPECT_EQ(lines[n], "PRIVMSG #c :" + std::to_string(n));
    }
    // Every line accepted for sending must have reached a server, although the connections were
    // closed right behind the last one.
    EXPECT_EQ(echoed.load(), kConnections * kLines);
}

TEST(Concurrency, ManyConnectionsOpenSendAndCloseAtOnce) {
    many_connections_at_once(false);
}

TEST(Concurrency, ManyTlsConnectionsOpenSendAndCloseAtOnce) {
    many_connections_at_once(true);
}

}  // namespace
