// The update check end to end: a loopback HTTPS server with a test authority stands in for the maker's web site.
#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <mutex>
#include <thread>

#include "core/runtime.hpp"
#include "core/tls.hpp"
#include "core/update_check.hpp"
#include "support/loopback_server.hpp"
#include "support/test_pki.hpp"

namespace {

using namespace std::chrono_literals;
using wisp::Json;
using wisp::testing::IssuedCertificate;
using wisp::testing::LoopbackServer;
using wisp::testing::TestAuthority;

// The authority is created on the first call and shared from then on. The site's certificate is
// signed by it and check() puts its PEM among the trusted roots, so both sides must use this one
// instance or the handshake fails.
const TestAuthority& authority() {
    static const TestAuthority ca;
    return ca;
}

// The names cover "localhost", which check() sets as the host, so the host name matches the
// certificate as well as the chain.
const IssuedCertificate& site_certificate() {
    static const IssuedCertificate cert = authority().issue({"DNS:localhost", "IP:127.0.0.1"});
    return cert;
}

// Silent reads the request and then sends nothing, while NoHandshake accepts the TCP connection
// but never starts TLS. A client therefore stalls at two different stages.
enum class Serve { Answer, AnswerAndCutOff, Silent, NoHandshake };

// One web site that serves one request as told.
class Site {
  public:
    // The thread starts in the constructor body, when the members serve() uses are already
    // initialised. An exception leaving the thread function would end the whole test program, so
    // it is caught inside.
    Site(std::string response, Serve how = Serve::Answer) {
        thread_ = std::thread([this, response = std::move(response), how] {
            try {
                serve(response, how);
            } catch (const std::exception&) {
                // The client may go away before the whole answer is written (the size limit, the time limit).
            }
        });
    }
    // The promise must be fulfilled before the join: in the Silent and NoHandshake modes the
    // thread waits for it, and joining first would block for ever.
    ~Site() {
        release_.set_value();
        thread_.join();
    }
    std::uint16_t port() const { return server_.port(); }
    // Returns a copy under the lock, because the site's thread may still be appending lines.
    std::string request() {
        std::lock_guard lock(mutex_);
        return request_;
    }

  private:
    void serve(const std::string& response, Serve how) {
        auto released = release_future_;
        if (how == Serve::NoHandshake) {
            // The peer stays in scope during the wait, which keeps the connection open. The client
            // then runs into its time limit and not into a closed connection.
            auto peer = server_.accept();
            released.wait();
            return;
        }
        auto peer = server_.accept_tls(site_certificate());
        if (!peer) return;
        // Lines keep their line ends, so request_ collects the exact bytes up to and including the
        // blank line. The lock is taken after each read, so request() is not held up while the
        // thread waits for the client.
        while (auto line = peer->read_line()) {
            std::lock_guard lock(mutex_);
            request_ += *line;
            if (*line == "\r\n") break;
        }
        if (how == Serve::Silent) {
            released.wait();
            return;
        }
        peer->send(response);
        peer->close(/*abrupt=*/how == Serve::AnswerAndCutOff);
    }

    LoopbackServer server_;
    // Must stay declared before release_future_, whose initialiser calls get_future() on it.
    std::promise<void> release_;
    std::shared_future<void> release_future_ = release_.get_future().share();
    std::mutex mutex_;
    std::string request_;
    std::thread thread_;
};

// `answer` is the published version or null; `why` is the text given to on_failure and stays empty
// when that was not called.
struct Outcome {
    Json answer;
    std::string why;
};

// Invokes update_check as the page does against a server on `port` and waits for the answer.
Outcome check(std::uint16_t port, std::chrono::milliseconds limit = 10s, bool trust_test_authority = true) {
    std::signal(SIGPIPE, SIG_IGN);  // the test server writes to clients that may have gone
    wisp::Runtime runtime;
    runtime.start();
    // The callback owns a share of the string, so it remains valid for as long as any copy of the
    // options keeps the callback.
    auto why = std::make_shared<std::string>();
    wisp::UpdateCheckOptions options;
    options.host = "localhost";
    options.port = port;
    options.time_limit = limit;
    options.on_failure = [why](const std::string& text) { *why = text; };
    const std::vector<std::string> roots = {authority().cert_pem()};
    auto context = trust_test_authority ? wisp::tls::client_context(roots) : wisp::tls::client_context();
    wisp::Dispatcher dispatcher;
    wisp::register_update_command(dispatcher, runtime, context, options);

    std::promise<std::pair<bool, Json>> answered;
    auto answer = answered.get_future();
    EXPECT_TRUE(dispatcher.dispatch("update_check", Json::object(), wisp::Reply([&](bool ok, Json value) {
                                        answered.set_value({ok, std::move(value)});
                                    })));
    // The wait is longer than the default limit of 10 s, so running out here means that the
    // command gave no answer at all, not that its own limit was reached.
    if (answer.wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << "no answer";
        return {};
    }
    auto [ok, value] = answer.get();
    // A failed check still counts as a successful command with a null answer, so the reason can
    // only be seen through on_failure.
    EXPECT_TRUE(ok) << "update_check never fails: " << value;
    runtime.stop();
    return {value, *why};
}

// There is no Content-Length: the body ends where the connection ends.
std::string ok_response(std::string_view body) {
    return "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n" + std::string(body);
}

std::string published(std::string_view version) {
    return ok_response(R"({"appsVersion":")" + std::string(version) + R"(","ircHost":"irc.wisp.example"})");
}

// The table assumes that the program's own version is at least 0.1.0 and below 0.2.0, since the
// first is answered with null and the second is offered. Raising the program's version to 0.2.0 or
// more means changing these rows.
TEST(UpdateCheck, AnswersANewerPublishedVersionOnly) {
    struct Case {
        std::string response;
        Json answer;
    } cases[] = {
        {published("0.2.0"), "0.2.0"},
        {published("0.1.0"), nullptr},
        {published("0.0.9"), nullptr},
        {published("0.10.0"), "0.10.0"},
        {published(" 0.2.0 "), "0.2.0"},
        {published("v0.2.0"), nullptr},
        {published("0.2"), nullptr},
        {published("0.2.0.0"), nullptr},
        {published("0.2.0-beta"), nullptr},
        {published("0.20000.0"), nullptr},
        {published(""), nullptr},
        {ok_response(R"({"appsVersion":2})"), nullptr},
        {ok_response(R"({"ircHost":"irc.wisp.example"})"), nullptr},
        {"HTTP/1.1 200 Sure Thing\r\nConnection: close\r\n\r\n{\"appsVersion\":\"0.2.0\"}", "0.2.0"},
        {"HTTP/1.0\t200\tOK\r\n\r\n{\"appsVersion\":\"0.2.0\"}", "0.2.0"},
        {"HTTP/1.0 301 Moved Permanently\r\nLocation: https://wisp.example/\r\n\r\n{\"appsVersion\":\"0.2.0\"}",
         nullptr},
    };
    for (const auto& c : cases) {
        // A Site serves a single request, so each case needs its own.
        Site site(c.response);
        auto outcome = check(site.port());
        EXPECT_EQ(outcome.answer, c.answer) << c.response << "\n(" << outcome.why << ")";
    }
}

TEST(UpdateCheck, SendsExactlyTheRequestBytes) {
    Site site(published("0.2.0"));
    check(site.port());
    EXPECT_EQ(
        site.request(),
        "GET /config.json HTTP/1.0\r\nHost: localhost\r\nUser-Agent: Wisp-app\r\nAccept: application/json\r\n\r\n");
}

TEST(UpdateCheck, ResponseSizeLimit) {
    const auto head = ok_response(R"({"appsVersion":"0.2.0"})");
    // The limit counts the head too: the 74 bytes of `head` are followed by 65462 spaces to make
    // 65536. Spaces after the JSON object are still valid JSON, so the version can be read.
    const auto at_limit = head + std::string(65536 - head.size(), ' ');
    ASSERT_EQ(at_limit.size(), 65536u);
    Site whole(at_limit);
    EXPECT_EQ(check(whole.port()).answer, "0.2.0");

    Site over(at_limit + " ");
    auto outcome = check(over.port());
    EXPECT_EQ(outcome.answer, nullptr);
    EXPECT_EQ(outcome.why, "response too large");
}

// TLS normally reports a stream that ends without close_notify as an error; the bytes received
// before it must still be used.
TEST(UpdateCheck, AnEndWithoutCloseNotifyAfterTheResponseCounts) {
    Site site(published("0.2.0"), Serve::AnswerAndCutOff);
    EXPECT_EQ(check(site.port()).answer, "0.2.0");
}

TEST(UpdateCheck, AServerThatNeverAnswersGivesNullAtTheTimeLimit) {
    // The one limit has to cover both the handshake and the wait for the response.
    for (auto how : {Serve::Silent, Serve::NoHandshake}) {
        Site site("", how);
        auto outcome = check(site.port(), 300ms);
        EXPECT_EQ(outcome.answer, nullptr);
        EXPECT_EQ(outcome.why, "time limit reached");
    }
}

TEST(UpdateCheck, ConnectionAndTrustFailuresGiveNull) {
    auto refused = check(wisp::testing::unused_port());
    EXPECT_EQ(refused.answer, nullptr);
    // rfind with position 0 tests for a prefix; the rest of the text comes from the system and may
    // differ.
    EXPECT_EQ(refused.why.rfind("could not connect: ", 0), 0u) << refused.why;

    Site site(published("0.2.0"));
    // Only the trusted roots differ from the successful checks, so the failure comes from the
    // unknown authority.
    auto untrusted = check(site.port(), 10s, /*trust_test_authority=*/false);
    EXPECT_EQ(untrusted.answer, nullptr);
    EXPECT_EQ(untrusted.why.rfind("secure connection failed: ", 0), 0u) << untrusted.why;
}

}  // namespace
