/*
 * Runs one update check as a coroutine racing a timer, both on the same strand. The shared Check
 * object holds the connection and the callback. fetch() resolves the host, connects, does the TLS
 * handshake, sends the request and judges the reply, throwing at the first step that fails. Its
 * result or exception ends in Check::finish(), which the timer calls too, and whichever arrives
 * first reports. The registered command turns that report into a version text or null.
 */
#include "core/update_check.hpp"

#include <exception>
#include <utility>

#include "core/runtime.hpp"
#include "core/tls.hpp"

namespace wisp {
namespace {

using asio::ip::tcp;
// Makes each awaited step return its error as the first tuple element instead of throwing, so
// fetch() can word the failure by step.
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

// One check in flight. Everything runs on one strand, so the time limit can close the connection while a step waits.
struct Check {
    Check(asio::any_io_executor executor, std::shared_ptr<asio::ssl::context> context, UpdateCheckOptions opts,
          std::function<void(std::optional<std::string>)> on_done)
        : strand(asio::make_strand(executor)),
          tls(std::move(context)),
          options(std::move(opts)),
          done(std::move(on_done)),
          resolver(strand),
          timer(strand),
          socket(strand) {}

    // The first outcome wins; the connection is dropped either way.
    void finish(std::optional<std::string> version, const std::string& why) {
        if (!done) return;
        // Emptying `done` first marks the check as finished. The cancelled steps then fail inside
        // fetch(), and the finish() call that follows from it returns at once.
        auto report = std::exchange(done, nullptr);
        timer.cancel();
        resolver.cancel();
        asio::error_code ignored;
        if (stream) {
            stream->lowest_layer().close(ignored);
        } else {
            socket.close(ignored);
        }
        if (!version && options.on_failure) options.on_failure(why);
        report(std::move(version));
    }

    asio::strand<asio::any_io_executor> strand;
    std::shared_ptr<asio::ssl::context> tls;
    UpdateCheckOptions options;
    std::function<void(std::optional<std::string>)> done;
    tcp::resolver resolver;
    asio::steady_timer timer;
    tcp::socket socket;                   // until the handshake starts
    std::unique_ptr<tls::Stream> stream;  // from then on
};

// Taking the pointer by value keeps the Check, and so the `host` reference below, alive across
// every suspension. "No newer version" leaves as an exception too, so a normal return holds a
// version.
asio::awaitable<std::optional<std::string>> fetch(std::shared_ptr<Check> check) {
    const auto& host = check->options.host;
    auto [rerror, endpoints] =
        co_await check->resolver.async_resolve(host, std::to_string(check->options.port), use_tuple);
    if (rerror) throw UpdateFailure("could not connect: " + rerror.message());
    if (endpoints.empty()) throw UpdateFailure("could not connect: no address found");
    auto [cerror, endpoint] = co_await asio::async_connect(check->socket, endpoints, use_tuple);
    if (cerror) throw UpdateFailure("could not connect: " + cerror.message());
    // A connect that succeeded just before the limit still resumes here without an error, after
    // finish() has run.
    if (!check->done) throw UpdateFailure("abandoned");  // the time limit closed the socket meanwhile

    check->stream = tls::make_client_stream(std::move(check->socket), *check->tls, host);
    auto [herror] = co_await check->stream->async_handshake(asio::ssl::stream_base::client, use_tuple);
    if (herror) throw UpdateFailure("secure connection failed: " + tls::failure_text(*check->stream, herror));

    // Must stay a local of the coroutine: asio::buffer only points at its bytes until the write
    // completes.
    const auto request = update_request(host);
    auto [werror, written] = co_await asio::async_write(*check->stream, asio::buffer(request), use_tuple);
    if (werror) throw UpdateFailure("sending the request failed: " + werror.message());

    const auto response = co_await read_update_response(*check->stream);
    std::string why;
    const auto published = published_version(response, &why);
    if (!published) throw UpdateFailure(why);
    auto newer = newer_version(*published, product::kVersion, &why);
    if (!newer) throw UpdateFailure(why);
    co_return newer;
}

}  // namespace

void check_for_update(asio::any_io_executor executor, std::shared_ptr<asio::ssl::context> tls,
                      UpdateCheckOptions options, std::function<void(std::optional<std::string>)> done) {
    auto check = std::make_shared<Check>(std::move(executor), std::move(tls), std::move(options), std::move(done));
    // The timer is armed before the coroutine is spawned, so the limit also covers name resolution
    // and finish() cannot cancel a timer still being set up.
    check->timer.expires_after(check->options.time_limit);
    check->timer.async_wait([check](const asio::error_code& error) {
        // An error here means finish() cancelled the wait, so there is nothing to report.
        if (!error) check->finish(std::nullopt, "time limit reached");
    });
    asio::co_spawn(check->strand, fetch(check),
                   [check](std::exception_ptr failure, std::optional<std::string> version) {
                       if (!failure) return check->finish(std::move(version), {});
                       try {
                           std::rethrow_exception(failure);
                       } catch (const std::exception& e) {
                           check->finish(std::nullopt, e.what());
                       } catch (...) {
                           check->finish(std::nullopt, "update check failed");
                       }
                   });
}

void register_update_command(Dispatcher& dispatcher, Runtime& runtime, std::shared_ptr<asio::ssl::context> tls,
                             UpdateCheckOptions options) {
    // `runtime` is captured by reference and must outlive the command's use, while `tls` and
    // `options` are copied afresh for each call.
    dispatcher.add("update_check", [&runtime, tls, options](const Args&, Reply reply) {
        check_for_update(runtime.context().get_executor(), tls, options, [reply](std::optional<std::string> version) {
            reply.ok(version ? Json(*version) : Json(nullptr));
        });
    });
}

}  // namespace wisp
