// The program's command table: every command the page may invoke, registered in one place.
#pragma once

#include <memory>

#include "core/commands.hpp"

namespace wisp::shell {

// Adds the host's commands; the result owns their shared state for the run (see CommandSetup).
std::shared_ptr<void> register_host_commands(Dispatcher& commands, EventSink& events);

}  // namespace wisp::shell
