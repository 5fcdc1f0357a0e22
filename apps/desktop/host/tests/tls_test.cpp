#include "core/tls.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "support/host_fixture.hpp"
#include "support/loopback_server.hpp"
#include "support/test_pki.hpp"

namespace {

using namespace std::chrono_literals;
using wisp::Json;
using wisp::testing::Answer;
using wisp::testing::Host;
using wisp::testing::IssuedCertificate;
using wisp::testing::LoopbackServer;
using wisp::testing::Peer;
using wisp::testing::TestAuthority;

// One test CA for the whole file: making keys is the slow part.
const TestAuthority& authority() {
    static const TestAuthority ca;
    return ca;
}

wisp::SocketsOptions trusting_test_ca() {
    wisp::SocketsOptions options;
    options.extra_roots_pem = {authority().cert_pem()};
    return options;
}

// Starts the server side of one TLS connection; the future holds the peer, or nullptr when the handshake failed.
std::future<std::unique_ptr<Peer>> serve_tls(LoopbackServer& server, const IssuedCertificate& cert) {
    return std::async(std::launch::async, [&server, cert] { return server.accept_tls(cert); });
}

bool starts_with(const Json& value, std::string_view prefix) {
    return value.is_string() && value.get<std::string>().rfind(prefix, 0) == 0;
}

TEST(TlsSettings, ServerNamesAreDnsNamesOrAddressLiterals) {
    for (const char* ok : {"localhost", "irc.libera.chat", "irc.libera.chat.", "a-b.c0", "127.0.0.1", "::1", "fe80::1",
                           "xn--bcher-kva.example", "1.2.3.example"}) {
        EXPECT_TRUE(wisp::tls::valid_server_name(ok)) << ok;
    }
    const std::string long_label(64, 'a');
    for (const std::string& bad :
         {std::string(), std::string("a..b"), std::string(".a"), std::string("-a.b"), std::string("a-.b"),
          std::string("a.b-"), std::string("127.1"), std::string("2130706433"), std::string("1.2.3"),
          std::string("::1::"), std::string("a:b"), std::string("a.b.."), long_label + ".org"}) {
        EXPECT_FALSE(wisp::tls::valid_server_name(bad)) << bad;
    }
}

TEST(TlsSettings, BuiltInRootListIsCompiledInWhole) {
    std::ifstream file(WISP_ROOTS_PEM_PATH);
    std::stringstream text;
    text << file.rdbuf();
    std::size_t in_file = 0;
    for (std::size_t at = 0; (at = text.str().find("BEGIN CERTIFICATE", at)) != std::string::npos; ++at) ++in_file;
    EXPECT_GT(in_file, 100u);
    EXPECT_EQ(wisp::tls::builtin_root_count(), in_file);
}

TEST(TlsConnect, TalksOverAVerifiedConnectionAndClosesWithCloseNotify) {
    Host host(trusting_test_ca());
    LoopbackServer server;
    auto cert = authority().issue({"DNS:localhost", "IP:127.0.0.1"});
    for (const char* name : {"localhost", "127.0.0.1"}) {
        auto pending = serve_tls(server, cert);
        auto answer = host.connect(name, server.port(), true);
        ASSERT_TRUE(answer.ok) << name << ": " << answer;
        auto peer = pending.get();
        ASSERT_NE(peer, nullptr);
        const auto id = answer.value.get<std::uint64_t>();
        ASSERT_TRUE(host.send(id, "NICK wisp").ok);
        EXPECT_EQ(peer->read_line(), "NICK wisp\r\n");
        peer->send(":server 001 wisp :Welcome\r\n");
        ASSERT_TRUE(host.sink.wait_lines(id));
        EXPECT_EQ(host.sink.of(id).front().payload, (Json{{"id", id}, {"line", ":server 001 wisp :Welcome"}}));
        ASSERT_TRUE(host.send(id, "QUIT").ok);
        ASSERT_TRUE(host.close(id).ok);
        EXPECT_EQ(peer->read_to_end(), "QUIT\r\n");
        EXPECT_TRUE(peer->saw_close_notify());
        ASSERT_TRUE(host.sink.wait_closed(id));
        EXPECT_EQ(host.sink.of(id).back().payload, (Json{{"id", id}, {"reason", "closed"}}));
    }
}

TEST(TlsConnect, ServerEndingWithOrWithoutCloseNotifyHasClosedTheConnection) {
    Host host(trusting_test_ca());
    LoopbackServer server;
    auto cert = authority().issue({"DNS:localhost"});
    for (bool abrupt : {false, true}) {
        auto pending = serve_tls(server, cert);
        auto answer = host.connect("localhost", server.port(), true);
        ASSERT_TRUE(answer.ok) << answer;
        auto peer = pending.get();
        ASSERT_NE(peer, nullptr);
        const auto id = answer.value.get<std::uint64_t>();
        peer->send("ERROR :Closing link\r\n");
        peer->close(abrupt);
        ASSERT_TRUE(host.sink.wait_closed(id, 2));
        const auto events = host.sink.of(id);
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].payload.at("line"), "ERROR :Closing link");
        EXPECT_EQ(events[1].payload.at("reason"), "server closed the connection") << "abrupt: " << abrupt;
        EXPECT_EQ(events[2].payload.at("reason"), "closed");
    }
}

TEST(TlsConnect, RefusesUntrustedAndMismatchingCertificates) {
    Host host(trusting_test_ca());
    LoopbackServer server;
    TestAuthority stranger("Some Other CA");
    struct Case {
        const char* what;
        IssuedCertificate cert;
        const char* host;
        const char* reason;
    } cases[] = {
        {"unknown CA", stranger.issue({"DNS:localhost"}), "localhost", "unable to get local issuer certificate"},
        {"other name", authority().issue({"DNS:irc.example.org"}), "localhost", "hostname mismatch"},
        {"other address", authority().issue({"IP:127.0.0.2"}), "127.0.0.1", "IP address mismatch"},
    };
    for (const auto& c : cases) {
        auto pending = serve_tls(server, c.cert);
        auto answer = host.connect(c.host, server.port(), true);
        EXPECT_FALSE(answer.ok) << c.what;
        EXPECT_TRUE(starts_with(answer.value, "secure connection failed: ")) << c.what << ": " << answer;
        EXPECT_NE(answer.value.get<std::string>().find(c.reason), std::string::npos) << c.what << ": " << answer;
        EXPECT_EQ(pending.get(), nullptr);
    }
    // Without the test CA, the program's own trust list knows nothing of it.
    Host shipped;
    auto pending = serve_tls(server, authority().issue({"DNS:localhost"}));
    EXPECT_TRUE(starts_with(shipped.connect("localhost", server.port(), true).value, "secure connection failed: "));
    pending.get();
    EXPECT_TRUE(host.sink.all().empty());
}

TEST(TlsConnect, NameThatIsNoServerNameFailsAfterTheTcpConnectionAndUsesUpAnId) {
    Host host(trusting_test_ca());
    LoopbackServer server;
    // Resolved by the system to 127.0.0.1, yet neither a DNS name nor an address literal.
    for (const char* name : {"127.1", "2130706433"}) {
        EXPECT_EQ(host.connect(name, server.port(), true), (Answer{false, "invalid server name"})) << name;
        auto peer = server.accept(2s);
        ASSERT_NE(peer, nullptr) << "the TCP connection was made first";
        EXPECT_EQ(peer->read_to_end(), "");
        EXPECT_TRUE(peer->ended()) << "and then closed";
    }
    auto pending = serve_tls(server, authority().issue({"IP:127.0.0.1"}));
    EXPECT_EQ(host.connect("127.0.0.1", server.port(), true), (Answer{true, 3}));
    EXPECT_NE(pending.get(), nullptr);
}

TEST(TlsConnect, ServerThatNeverAnswersTheHandshakeTimesOut) {
    auto options = trusting_test_ca();
    // Short, yet long enough for the real handshake that follows on a loaded machine under the sanitizers.
    options.handshake_limit = 1500ms;
    Host host(options);
    LoopbackServer server;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(host.connect("localhost", server.port(), true), (Answer{false, "TLS handshake timed out"}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    auto peer = server.accept(1s);
    ASSERT_NE(peer, nullptr);
    peer->read_to_end(2s);
    EXPECT_TRUE(peer->ended()) << "the connection is closed";
    auto pending = serve_tls(server, authority().issue({"DNS:localhost"}));
    EXPECT_EQ(host.connect("localhost", server.port(), true), (Answer{true, 2}));
    pending.get();
}

}  // namespace
