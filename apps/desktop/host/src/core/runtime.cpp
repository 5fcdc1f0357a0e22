#include "core/runtime.hpp"

#include <cstdio>
#include <exception>

namespace wisp {

void Runtime::start() {
    std::lock_guard lock(mutex_);
    if (!pool_.empty()) return;
    io_.restart();
    work_.emplace(io_.get_executor());
    for (std::size_t i = 0; i < threads_; ++i) pool_.emplace_back([this] { run(); });
}

void Runtime::stop() {
    std::vector<std::thread> pool;
    {
        std::lock_guard lock(mutex_);
        work_.reset();
        io_.stop();
        pool.swap(pool_);
    }
    for (auto& t : pool) t.join();
}

void Runtime::run() {
    // Handlers report their own failures; an exception that still escapes one is written down and the thread goes
    // on serving the others.
    while (true) {
        try {
            io_.run();
            return;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "wisp: unhandled error in a background task: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "wisp: unhandled error in a background task\n");
        }
    }
}

}  // namespace wisp
