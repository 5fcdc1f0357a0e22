// The credential store on Linux: the Secret Service (gnome-keyring, KWallet, KeePassXC) through libsecret. Entries
// carry the attributes "service" and "username", the common convention that `secret-tool` and other programs use.
#pragma once

#include <chrono>

#include "core/keychain.hpp"

namespace wisp {

class LibsecretStore final : public SecretStore {
  public:
    // A call that has no answer after `time_limit` is cancelled and fails (a store that hangs must not freeze the
    // window for ever). The default leaves room for the store's own unlock prompt.
    explicit LibsecretStore(std::chrono::milliseconds time_limit = std::chrono::seconds(60));

    std::variant<std::optional<std::string>, StoreFailure> get(const SecretAddress& address) override;
    std::optional<StoreFailure> set(const SecretAddress& address, std::string_view password) override;
    std::optional<StoreFailure> remove(const SecretAddress& address) override;

  private:
    std::chrono::milliseconds time_limit_;
};

}  // namespace wisp
