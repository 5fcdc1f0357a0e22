// The credential store of the platform the program is built for. Each platform folder defines this one factory
// (Linux: platform/linux/secret_store.cpp, the Secret Service through libsecret); the command table uses nothing else.
#pragma once

#include <memory>

#include "core/keychain.hpp"

namespace wisp::platform {

// The store's calls block: run them off the thread that runs the window (see StoreThread).
std::unique_ptr<SecretStore> make_secret_store();

}  // namespace wisp::platform
