// Network passwords in the system's credential store: the commands `secret_get`, `secret_set` and `secret_delete`
// over a platform store. The core checks the arguments and builds the entry's address; the platform backend only
// talks to its store.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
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
};

// Adds the three commands; they answer synchronously on the calling thread. `store` must outlive the dispatcher.
void register_secret_commands(Dispatcher& dispatcher, SecretStore& store);

}  // namespace wisp
