// Reading a response from a real loopback TCP stream: chunk size, the size limit and how the stream may end.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <string>
#include <vector>

#include "core/update_check.hpp"

namespace {

using asio::ip::tcp;

// A TCP stream that notes the size of every read it is asked for.
struct NotingStream {
    tcp::socket socket;
    std::vector<std::size_t> asked;

    template <typename Buffer, typename Token>
    auto async_read_some(const Buffer& buffer, Token&& token) {
        asked.push_back(buffer.size());
        return socket.async_read_some(buffer, std::forward<Token>(token));
    }
};

struct Outcome {
    std::string response;
    std::string failure;
    std::vector<std::size_t> asked;
};

// Serves `data` to one client and then ends the connection (with a reset instead of a close when `reset`).
Outcome read_from_server(const std::string& data, bool reset = false) {
    asio::io_context io;
    tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    Outcome outcome;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            auto peer = co_await acceptor.async_accept(asio::use_awaitable);
            co_await asio::async_write(peer, asio::buffer(data), asio::use_awaitable);
            if (reset) peer.set_option(asio::socket_base::linger(true, 0));
            peer.close();
        },
        [](std::exception_ptr e) {
            if (e) std::rethrow_exception(e);
        });
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            NotingStream stream{tcp::socket(io), {}};
            co_await stream.socket.async_connect(acceptor.local_endpoint(), asio::use_awaitable);
            try {
                outcome.response = co_await wisp::read_update_response(stream);
            } catch (const wisp::UpdateFailure& e) {
                outcome.failure = e.what();
            }
            outcome.asked = stream.asked;
        },
        [](std::exception_ptr e) {
            if (e) std::rethrow_exception(e);
        });
    io.run();
    return outcome;
}

TEST(UpdateReader, ReadsUntilTheEndInChunksOfAtMost8192Bytes) {
    std::string data(20000, 'x');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    auto outcome = read_from_server(data);
    EXPECT_EQ(outcome.failure, "");
    EXPECT_EQ(outcome.response, data);
    ASSERT_FALSE(outcome.asked.empty());
    for (auto n : outcome.asked) EXPECT_EQ(n, 8192u);
}

TEST(UpdateReader, ExactlyTheLimitIsReadCompletelyAndOneByteMoreFails) {
    auto at_limit = read_from_server(std::string(65536, 'a'));
    EXPECT_EQ(at_limit.failure, "");
    EXPECT_EQ(at_limit.response.size(), 65536u);

    auto over = read_from_server(std::string(65537, 'a'));
    EXPECT_EQ(over.failure, "response too large");
}

TEST(UpdateReader, EmptyOrResetBeforeAnyByte) {
    // A clean end with nothing read is an empty response (which then fails as no response); a reset fails at once.
    auto empty = read_from_server("");
    EXPECT_EQ(empty.failure, "");
    EXPECT_EQ(empty.response, "");

    auto reset = read_from_server("", /*reset=*/true);
    EXPECT_EQ(reset.failure.rfind("reading the response failed: ", 0), 0u) << reset.failure;
}

}  // namespace
