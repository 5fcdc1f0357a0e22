#include "shell/host_commands.hpp"

#include "core/keychain.hpp"
#include "core/runtime.hpp"
#include "core/tls.hpp"
#include "core/update_check.hpp"
#include "platform/linux/libsecret_store.hpp"

namespace wisp::shell {

namespace {

// State shared by the command handlers for the whole run (connections, task runtime), destroyed after the window
// closes so that open connections end with the program.
struct HostState {
    HostState() { runtime.start(); }
    // The threads stop before anything they use goes; the io_context itself goes last.
    ~HostState() { runtime.stop(); }

    Runtime runtime;
    std::shared_ptr<asio::ssl::context> tls = tls::client_context();
    LibsecretStore secrets;
};

}  // namespace

std::shared_ptr<void> register_host_commands(Dispatcher& commands, EventSink& events) {
    auto state = std::make_shared<HostState>();
    // One line per command family, e.g. register_irc_commands(commands, events, state->sockets).
    register_secret_commands(commands, state->secrets);
    register_update_command(commands, state->runtime, state->tls);
    (void)commands;
    (void)events;
    return state;
}

}  // namespace wisp::shell
