#include "shell/host_commands.hpp"

#include "core/irc_commands.hpp"
#include "core/keychain.hpp"
#include "core/runtime.hpp"
#include "core/sockets.hpp"
#include "core/tls.hpp"
#include "core/update_check.hpp"
#include "platform/secret_store.hpp"

namespace wisp::shell {

namespace {

SocketsOptions sockets_options(const HostOptions& options) {
    SocketsOptions sockets;
    sockets.extra_roots_pem = options.extra_roots_pem;
    return sockets;
}

// State shared by the command handlers for the whole run (task runtime, connections, TLS settings, credential
// store), destroyed after the window closes so that open connections end with the program.
struct HostState {
    HostState(EventSink& events, const HostOptions& options)
        : sockets(runtime.context(), events, sockets_options(options)),
          tls(tls::client_context(options.extra_roots_pem)) {}
    // The runtime's threads stop before the connections and settings they use are destroyed.
    ~HostState() { runtime.stop(); }

    Runtime runtime;
    Sockets sockets;
    std::shared_ptr<asio::ssl::context> tls;
    std::unique_ptr<SecretStore> secrets = platform::make_secret_store();
    StoreThread secrets_thread{*secrets};  // goes first: interrupts the store, then joins
};

}  // namespace

std::shared_ptr<void> register_host_commands(Dispatcher& commands, EventSink& events) {
    return register_host_commands_with(commands, events, HostOptions{});
}

std::shared_ptr<void> register_host_commands_with(Dispatcher& commands, EventSink& events, const HostOptions& options) {
    auto state = std::make_shared<HostState>(events, options);
    register_irc_commands(commands, state->sockets);
    register_secret_commands(commands, *state->secrets, state->secrets_thread.runner());
    register_update_command(commands, state->runtime, state->tls, options.update);
    state->runtime.start();
    return state;
}

}  // namespace wisp::shell
