// The page's IRC commands: irc_connect {host, port, tls} → id, irc_send {id, line} → null, irc_close {id} → null.
#pragma once

#include "core/commands.hpp"
#include "core/sockets.hpp"

namespace wisp {

// Adds the three commands to `dispatcher`; `sockets` must outlive it.
void register_irc_commands(Dispatcher& dispatcher, Sockets& sockets);

}  // namespace wisp
