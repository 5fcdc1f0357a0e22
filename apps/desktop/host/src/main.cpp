// The desktop program `wisp`.
#include "shell/host_commands.hpp"
#include "shell/shell.hpp"

// Runs the shell with the host's command registration hooked in and returns its result.
int main(int argc, char** argv) {
    wisp::shell::Hooks hooks;
    hooks.setup_commands = wisp::shell::register_host_commands;
    return wisp::shell::run(argc, argv, wisp::app_documents, hooks);
}
