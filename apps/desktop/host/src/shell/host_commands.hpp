// The program's command table: every command the page may invoke, registered in one place.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/commands.hpp"
#include "core/update_check.hpp"

namespace wisp::shell {

// What the shipped program leaves at its defaults. Only test builds set these: a test authority trusted beside the
// built-in roots (IRC connections and the update check alike) and the address the update check asks.
struct HostOptions {
    std::vector<std::string> extra_roots_pem;
    UpdateCheckOptions update;
};

// Adds the host's commands; the result owns their shared state for the run (see CommandSetup).
std::shared_ptr<void> register_host_commands(Dispatcher& commands, EventSink& events);

// The same with `options` (a separate name, so that the one above still converts to a CommandSetup).
std::shared_ptr<void> register_host_commands_with(Dispatcher& commands, EventSink& events, const HostOptions& options);

}  // namespace wisp::shell
