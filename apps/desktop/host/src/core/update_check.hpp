// The update check: fetch the site configuration over HTTPS with a minimal HTTP/1.0 client and answer the published
// version when it is newer than the program's own. Every failure answers null; its text stays inside the host.
#pragma once

#include <array>
#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ssl.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/commands.hpp"
#include "core/update_response.hpp"
#include "product.hpp"

namespace wisp {

// Why one update check failed. Never shown to the person; tests read it.
class UpdateFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads the response until the server ends the stream, in chunks of at most 8192 bytes. More than 65536 bytes in
// total fails with "response too large". A read error after at least one byte ends the response like the end of the
// stream does (a TLS peer that closes without close-notify), and fails the check when nothing has arrived.
template <typename Stream>
asio::awaitable<std::string> read_update_response(Stream& stream) {
    std::string response;
    std::array<char, kUpdateReadChunk> chunk;
    for (;;) {
        auto [error, n] =
            co_await stream.async_read_some(asio::buffer(chunk), asio::experimental::as_tuple(asio::use_awaitable));
        response.append(chunk.data(), n);
        if (response.size() > kUpdateResponseLimit) throw UpdateFailure("response too large");
        if (error == asio::error::eof) co_return response;
        if (error) {
            if (response.empty()) throw UpdateFailure("reading the response failed: " + error.message());
            co_return response;
        }
    }
}

class Runtime;

struct UpdateCheckOptions {
    // The maker's web site. Tests point it at a loopback server (with their own authority in the TLS context).
    std::string host = std::string(product::kWebHost);
    std::uint16_t port = 443;
    // For everything from connecting to the last byte read.
    std::chrono::milliseconds time_limit = std::chrono::seconds(10);
    // Tests only: told why a check answered null (the program keeps these texts to itself).
    std::function<void(const std::string& why)> on_failure;
};

// Runs one check on `executor` with the TLS client settings `tls`. `done` is called exactly once: with the published
// version when it is newer than the program's own, otherwise with nullopt; at the latest when the time limit is
// reached, even when a step (such as name resolution) is still busy then.
void check_for_update(asio::any_io_executor executor, std::shared_ptr<asio::ssl::context> tls,
                      UpdateCheckOptions options, std::function<void(std::optional<std::string>)> done);

// Adds `update_check`, which runs as a task on `runtime` and answers a version text or null, never an error.
void register_update_command(Dispatcher& dispatcher, Runtime& runtime, std::shared_ptr<asio::ssl::context> tls,
                             UpdateCheckOptions options = {});

}  // namespace wisp
