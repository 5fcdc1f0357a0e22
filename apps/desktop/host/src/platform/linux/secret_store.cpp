/*
 * Supplies the Linux credential store, with LibsecretStore's default limit of 60 seconds.
 */
#include "platform/secret_store.hpp"

#include "platform/linux/libsecret_store.hpp"

namespace wisp::platform {

std::unique_ptr<SecretStore> make_secret_store() {
    return std::make_unique<LibsecretStore>();
}

}  // namespace wisp::platform
