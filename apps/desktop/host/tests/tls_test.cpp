/*
 * Tests the TLS side of the host at three levels: the functions and built-in lists of wisp::tls, a
 * bare client handshake with a given context, and whole connections made through Host with the
 * page's commands. Where a handshake is to run, serve_tls() starts the server side on another
 * thread before the client connects, because each side blocks until the other answers. The test
 * then collects the Peer from the future and checks both what the server received and which events
 * the sink recorded. Connection ids are compared too, as failed attempts use them up.
 */
#include "core/tls.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <future>
#include <set>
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

// For tests in which a certificate from authority() has to be accepted; a Host with default
// options refuses it.
wisp::SocketsOptions trusting_test_ca() {
    wisp::SocketsOptions options;
    options.extra_roots_pem = {authority().cert_pem()};
    return options;
}

// Starts the server side of one TLS connection; the future holds the peer, or nullptr when the handshake failed.
std::future<std::unique_ptr<Peer>> serve_tls(LoopbackServer& server, const IssuedCertificate& cert) {
    // The server is captured by reference and must outlive the task, while the certificate is
    // copied, so a temporary may be passed. Without launch::async the task could be deferred until
    // get(), and the client would wait for a server that has not started.
    return std::async(std::launch::async, [&server, cert] { return server.accept_tls(cert); });
}

bool starts_with(const Json& value, std::string_view prefix) {
    // The type is checked first because get() throws for a value that is not a string. rfind()
    // from position 0 compares only the beginning.
    return value.is_string() && value.get<std::string>().rfind(prefix, 0) == 0;
}

TEST(TlsSettings, ServerNamesAreDnsNamesOrAddressLiterals) {
    // Digits alone do not rule a name out: "1.2.3.example" passes because its last label is not a
    // number, while "1.2.3" is refused below.
    for (const char* ok : {"localhost", "irc.libera.chat", "irc.libera.chat.", "a-b.c0", "127.0.0.1", "::1", "fe80::1",
                           "xn--bcher-kva.example", "1.2.3.example"}) {
        EXPECT_TRUE(wisp::tls::valid_server_name(ok)) << ok;
    }
    // One character over the 63 that DNS allows in a label.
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
    // Stepping on by one character keeps the same match from being found again. Only the BEGIN
    // lines are counted, one for each certificate.
    for (std::size_t at = 0; (at = text.str().find("BEGIN CERTIFICATE", at)) != std::string::npos; ++at) ++in_file;
    // A file that could not be opened would count 0, so this keeps the comparison below from
    // passing on two empty lists.
    EXPECT_GT(in_file, 100u);
    EXPECT_EQ(wisp::tls::builtin_root_count(), in_file);
}

// The SHA-256 fingerprint of the (first) certificate of a PEM text, in hex.
std::string fingerprint(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    unsigned char digest[32];
    unsigned int size = 0;
    X509_digest(cert, EVP_sha256(), digest, &size);
    X509_free(cert);
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        // Two hex digits and the closing NUL; %02x keeps the leading zero, so 32 bytes always give
        // 64 characters.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// A moment `ago` before now as ASN.1 GeneralizedTime.
std::string moment(std::chrono::seconds ago) {
    const std::time_t t = std::time(nullptr) - static_cast<std::time_t>(ago.count());
    std::tm utc{};
    // The trailing Z in the text stands for UTC, so local time would shift the moment by the
    // zone's offset.
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &utc);
    return text;
}

// One handshake with `context` against a loopback server presenting `cert`: empty when verified, else the failure.
std::string handshake(asio::ssl::context& context, const IssuedCertificate& cert) {
    // Declared before the future, so the server is destroyed after it, even when connect() throws:
    // the future's destructor waits for the task that uses the server.
    LoopbackServer server;
    auto pending = serve_tls(server, cert);
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), server.port()});
    auto stream = wisp::tls::make_client_stream(std::move(socket), context, "localhost");
    std::error_code error;
    stream->handshake(asio::ssl::stream_base::client, error);
    std::string failure = error ? wisp::tls::failure_text(*stream, error) : "";
    // Closing first releases a server side that is still waiting for the client; get() then waits
    // for that thread to finish.
    stream->lowest_layer().close();
    pending.get();
    return failure;
}

TEST(TlsDistrust, ARootTrustedUpToADateRefusesServerCertificatesIssuedAfterIt) {
    const TestAuthority ca("Wisp Test CA trusted until yesterday");
    const std::vector<std::string> roots{ca.cert_pem()};
    // The entry ties the root's fingerprint to a moment 24 hours ago, which lies between the two
    // ages below: 48 hours falls before it and 1 hour after it.
    const wisp::tls::ServerDistrust until_yesterday{fingerprint(ca.cert_pem()), moment(std::chrono::hours(24))};
    const auto dated = wisp::tls::client_context(roots, {&until_yesterday, 1});
    const auto undated = wisp::tls::client_context(roots);
    struct Case {
        const char* what;
        std::chrono::seconds age;
        bool trusted;
    } cases[] = {
        {"issued two days ago, before the date", std::chrono::hours(48), true},
        {"issued an hour ago, after the date", std::chrono::hours(1), false},
    };
    for (const auto& c : cases) {
        const auto cert = ca.issue({"DNS:localhost"}, c.age);
        // The control: the same certificate passes without the date, so a refusal by the dated
        // context can only come from the date.
        EXPECT_EQ(handshake(*undated, cert), "") << c.what << ": without the date the root vouches for it";
        const std::string failure = handshake(*dated, cert);
        if (c.trusted) {
            EXPECT_EQ(failure, "") << c.what;
        } else {
            EXPECT_EQ(failure,
                      "certificate verify failed: issued after its root certificate stopped being trusted for servers")
                << c.what;
        }
    }
    // A date on another root changes nothing for this one.
    const wisp::tls::ServerDistrust elsewhere{std::string(64, 'a'), moment(std::chrono::hours(24))};
    // The certificate has the default age of one hour, so it would be refused if the date were
    // applied to this root. The fingerprint of 64 letters has the right form but matches no root
    // here.
    EXPECT_EQ(handshake(*wisp::tls::client_context(roots, {&elsewhere, 1}), ca.issue({"DNS:localhost"})), "");
}

TEST(TlsDistrust, EveryBuiltInDateNamesABuiltInRoot) {
    std::ifstream file(WISP_ROOTS_PEM_PATH);
    std::stringstream text;
    text << file.rdbuf();
    std::set<std::string> roots;
    const std::string pem = text.str();
    const std::string end = "-----END CERTIFICATE-----";
    for (std::size_t at = 0; (at = pem.find("-----BEGIN CERTIFICATE-----", at)) != std::string::npos;) {
        // The end marker is included, so each piece is a complete PEM block that fingerprint() can
        // parse, and the search goes on behind it.
        const std::size_t stop = pem.find(end, at) + end.size();
        roots.insert(fingerprint(pem.substr(at, stop - at)));
        at = stop;
    }
    const auto dates = wisp::tls::builtin_server_distrust();
    // With an empty list the loop below would check nothing and still pass.
    EXPECT_FALSE(dates.empty());
    for (const auto& entry : dates) EXPECT_TRUE(roots.count(entry.root_sha256)) << entry.root_sha256;
    // Every date can be read: the program's context is made with all of them.
    EXPECT_NO_THROW(wisp::tls::client_context());
}

TEST(TlsConnect, TalksOverAVerifiedConnectionAndClosesWithCloseNotify) {
    Host host(trusting_test_ca());
    LoopbackServer server;
    // One certificate carries both names, so the loop covers a DNS name and an address literal
    // with the same server.
    auto cert = authority().issue({"DNS:localhost", "IP:127.0.0.1"});
    for (const char* name : {"localhost", "127.0.0.1"}) {
        auto pending = serve_tls(server, cert);
        auto answer = host.connect(name, server.port(), true);
        ASSERT_TRUE(answer.ok) << name << ": " << answer;
        auto peer = pending.get();
        ASSERT_NE(peer, nullptr);
        // A successful irc_connect answers with the connection's id, which the later commands and
        // events refer to.
        const auto id = answer.value.get<std::uint64_t>();
        ASSERT_TRUE(host.send(id, "NICK wisp").ok);
        // The host adds the CR LF when it sends; in the other direction the event carries the line
        // without it.
        EXPECT_EQ(peer->read_line(), "NICK wisp\r\n");
        peer->send(":server 001 wisp :Welcome\r\n");
        ASSERT_TRUE(host.sink.wait_lines(id));
        EXPECT_EQ(host.sink.of(id).front().payload, (Json{{"id", id}, {"line", ":server 001 wisp :Welcome"}}));
        ASSERT_TRUE(host.send(id, "QUIT").ok);
        // The close comes right after the send, so reading "QUIT" below shows that a line already
        // accepted is still written before the connection ends.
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
        // Two irc:closed events are expected for one connection: the first gives the server's end
        // as the reason, the second says "closed". Waiting for just one could read the list too
        // early.
        ASSERT_TRUE(host.sink.wait_closed(id, 2));
        const auto events = host.sink.of(id);
        // One line and two closings. The line has to come first, although the server closed right
        // after sending it.
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].payload.at("line"), "ERROR :Closing link");
        EXPECT_EQ(events[1].payload.at("reason"), "server closed the connection") << "abrupt: " << abrupt;
        EXPECT_EQ(events[2].payload.at("reason"), "closed");
    }
}

TEST(TlsConnect, RefusesUntrustedAndMismatchingCertificates) {
    Host host(trusting_test_ca());
    LoopbackServer server;
    // Its certificate names the right host, so the unknown issuer is the only thing wrong in the
    // first case.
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
        // The reason is looked for inside the message, so the text around it may vary.
        EXPECT_NE(answer.value.get<std::string>().find(c.reason), std::string::npos) << c.what << ": " << answer;
        // The client breaks off when it rejects the certificate, so the server's handshake fails
        // as well and yields no peer.
        EXPECT_EQ(pending.get(), nullptr);
    }
    // Without the test CA, the program's own trust list knows nothing of it.
    Host shipped;
    auto pending = serve_tls(server, authority().issue({"DNS:localhost"}));
    EXPECT_TRUE(starts_with(shipped.connect("localhost", server.port(), true).value, "secure connection failed: "));
    pending.get();
    // A refused connection is reported by the command's answer alone; the page gets no event for
    // it.
    EXPECT_TRUE(host.sink.all().empty());
}

TEST(TlsConnect, NameThatIsNoServerNameFailsAfterTheTcpConnectionAndUsesUpAnId) {
    Host host(trusting_test_ca());
    LoopbackServer server;
    // Resolved by the system to 127.0.0.1, yet neither a DNS name nor an address literal.
    for (const char* name : {"127.1", "2130706433"}) {
        EXPECT_EQ(host.connect(name, server.port(), true), (Answer{false, "invalid server name"})) << name;
        // The system completes TCP connections into the listen backlog without accept(), so the
        // connection can still be picked up after the client has given up on it.
        auto peer = server.accept(2s);
        ASSERT_NE(peer, nullptr) << "the TCP connection was made first";
        // Not a single byte came, so the name was rejected before any TLS message was sent.
        EXPECT_EQ(peer->read_to_end(), "");
        EXPECT_TRUE(peer->ended()) << "and then closed";
    }
    auto pending = serve_tls(server, authority().issue({"IP:127.0.0.1"}));
    // The two refused names took ids 1 and 2, so the first connection that succeeds is number 3.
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
    // Nobody accepts at this point: the backlog completes the TCP connection, and only the TLS
    // handshake is left without an answer.
    EXPECT_EQ(host.connect("localhost", server.port(), true), (Answer{false, "TLS handshake timed out"}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // Takes the timed-out connection off the backlog; otherwise accept_tls() below would get this
    // one instead of the new one.
    auto peer = server.accept(1s);
    ASSERT_NE(peer, nullptr);
    // The client's first handshake message may be read here and is ignored; only the end of the
    // stream matters.
    peer->read_to_end(2s);
    EXPECT_TRUE(peer->ended()) << "the connection is closed";
    auto pending = serve_tls(server, authority().issue({"DNS:localhost"}));
    // The attempt that timed out used id 1. This one also shows that the host still connects after
    // a timeout.
    EXPECT_EQ(host.connect("localhost", server.port(), true), (Answer{true, 2}));
    pending.get();
}

}  // namespace
