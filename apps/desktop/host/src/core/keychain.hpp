// Network passwords in the system's credential store: the commands `secret_get`, `secret_set` and `secret_delete`
// over a platform store. The core checks the arguments and builds the entry's address; the platform backend only
// talks to its store.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "core/commands.hpp"

namespace wisp {

inline constexpr std::size_t kMaxNetworkIdBytes = 40;
inline constexpr std::size_t kMaxPasswordBytes = 300;

// One entry of the credential store: the application identifier as service name and "network:" + id as user name.
struct SecretAddress {
    std::string service;
    std::string user;
};

SecretAddress secret_address(std::string_view network_id);

// 1 to 40 bytes, each an ASCII letter, an ASCII digit, "-" or "_".
bool valid_network_id(std::string_view id) noexcept;

// The store's own failure (unreachable, locked, refused, broken); its text follows "keychain unavailable: ".
struct StoreFailure {
    std::string text;
};

// A platform credential store. Calls block until the store answers or gives up; a backend must give up in bounded
// time when its store is unreachable or silent.
class SecretStore {
  public:
    virtual ~SecretStore() = default;

    // The stored password, or nullopt when there is no entry.
    virtual std::variant<std::optional<std::string>, StoreFailure> get(const SecretAddress& address) = 0;
    // Stores the password, replacing an earlier one.
    virtual std::optional<StoreFailure> set(const SecretAddress& address, std::string_view password) = 0;
    // Removes the entry; a missing entry is not a failure.
    virtual std::optional<StoreFailure> remove(const SecretAddress& address) = 0;

    // From another thread, when the program is closing: the call under way gives up as soon as it can, and every
    // later one fails at once.
    virtual void interrupt() {}
};

// Where a command's work (its checks and its store call) runs; by default at once, on the calling thread.
using StoreRunner = std::function<void(std::function<void()> work)>;

// Adds the three commands. Their arguments are decoded on the calling thread; the rest runs through `run`, which
// answers. `store` must outlive the dispatcher.
void register_secret_commands(Dispatcher& dispatcher, SecretStore& store, StoreRunner run = {});

// A thread of its own for the commands' work, one piece after another in the order they were asked: the thread that
// delivers the page's messages never waits for the store (an unlock prompt, a slow or silent service), and the
// answers still come in the order of the questions, so a read after a write sees the write.
class StoreThread {
  public:
    explicit StoreThread(SecretStore& store);
    // Interrupts the store's call under way and drops what waits (those commands fail), then joins the thread.
    ~StoreThread();
    StoreThread(const StoreThread&) = delete;
    StoreThread& operator=(const StoreThread&) = delete;

    StoreRunner runner();

  private:
    void post(std::function<void()> work);
    void loop();

    SecretStore& store_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace wisp
