#include "core/irc_commands.hpp"

#include <utility>

namespace wisp {

void register_irc_commands(Dispatcher& dispatcher, Sockets& sockets) {
    // A new page knows nothing of the old page's connections: they would stay signed in, holding its nicknames.
    dispatcher.on_page_replaced([&sockets] { sockets.close_all(); });
    dispatcher.add("irc_connect", [&sockets](const Args& args, Reply reply) {
        auto host = args.text("host");
        const auto port = args.u16("port");
        const auto tls = args.boolean("tls");
        sockets.connect(std::move(host), port, tls, [reply](Sockets::Connected result) {
            if (result.error.empty()) {
                reply.ok(result.id);
            } else {
                reply.fail(std::move(result.error));
            }
        });
    });
    // A refused line throws SocketError, which the dispatcher turns into the command's error text.
    dispatcher.add("irc_send", [&sockets](const Args& args, Reply reply) {
        const auto id = args.u64("id");
        const auto line = args.text("line");
        sockets.send(id, line);
        reply.ok();
    });
    dispatcher.add("irc_close", [&sockets](const Args& args, Reply reply) {
        const auto id = args.u64("id");
        sockets.close(id, [reply] { reply.ok(); });
    });
}

}  // namespace wisp
