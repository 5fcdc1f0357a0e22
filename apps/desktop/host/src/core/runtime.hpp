// The host's asynchronous runtime: one asio::io_context run by a small pool of threads. Every asynchronous command
// and the reader and writer of each IRC connection run on it.
#pragma once

#include <asio.hpp>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace wisp {

class Runtime {
  public:
    explicit Runtime(std::size_t threads = 2) : threads_(threads) {}
    ~Runtime() { stop(); }
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::io_context& context() { return io_; }

    // Starts the threads; the context then runs until stop(), even while it has no work.
    void start();

    // Stops the context and joins the threads. Work still pending is dropped when the runtime is destroyed, so
    // anything its handlers use must outlive the runtime or be stopped first.
    void stop();

  private:
    void run();

    asio::io_context io_;
    std::size_t threads_;
    std::mutex mutex_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::vector<std::thread> pool_;
};

}  // namespace wisp
