// The credential store on Linux: the Secret Service (gnome-keyring, KWallet, KeePassXC) through libsecret. Entries
// carry the attributes "service" and "username", the common convention that `secret-tool` and other programs use.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <mutex>

#include "core/keychain.hpp"

namespace wisp {

class LibsecretStore final : public SecretStore {
  public:
    // A call that has no answer after `time_limit` is cancelled and fails (a store that hangs must not hold up the
    // commands behind it for ever). The default leaves room for the store's own unlock prompt. The calls block:
    // make them off the thread that runs the window (libsecret's blocking calls run a main context of their own, so
    // any thread will do).
    explicit LibsecretStore(std::chrono::milliseconds time_limit = std::chrono::seconds(60));

    std::variant<std::optional<std::string>, StoreFailure> get(const SecretAddress& address) override;
    std::optional<StoreFailure> set(const SecretAddress& address, std::string_view password) override;
    std::optional<StoreFailure> remove(const SecretAddress& address) override;
    void interrupt() override;

  private:
    class Call;

    std::chrono::milliseconds time_limit_;
    std::mutex mutex_;
    GCancellable* current_ = nullptr;  // the call under way, if any (guarded by mutex_)
    bool interrupted_ = false;
};

}  // namespace wisp
