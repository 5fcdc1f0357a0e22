#include "shell/host_commands.hpp"

#include "core/irc_commands.hpp"
#include "core/runtime.hpp"
#include "core/sockets.hpp"

namespace wisp::shell {

namespace {

// State shared by the command handlers for the whole run (connections, task runtime), destroyed after the window
// closes so that open connections end with the program.
struct HostState {
    explicit HostState(EventSink& events) : sockets(runtime.context(), events) {}
    // The runtime's threads must stop before the connections they serve are destroyed.
    ~HostState() { runtime.stop(); }

    Runtime runtime;
    Sockets sockets;
};

}  // namespace

std::shared_ptr<void> register_host_commands(Dispatcher& commands, EventSink& events) {
    auto state = std::make_shared<HostState>(events);
    register_irc_commands(commands, state->sockets);
    state->runtime.start();
    return state;
}

}  // namespace wisp::shell
