// A Secret Service that is slow to answer, for the desktop tests: it owns the service's bus name on the session bus
// and answers every method call with an error after a delay, as a store waiting for an unlock prompt or stuck on a
// slow disk would keep its caller waiting. It proves that the program stays responsive while its credential store
// keeps it waiting; it implements nothing of the Secret Service itself (a real one is gnome-keyring, see run.sh).
//
// Usage: wisp-slow-secret-service [--delay-ms N]   (default 5000). Prints "ready" once it owns the name.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

guint g_delay_ms = 5000;

struct Held {
    GDBusConnection* connection;
    GDBusMessage* call;
};

gboolean answer(gpointer data) {
    auto* held = static_cast<Held*>(data);
    GDBusMessage* reply = g_dbus_message_new_method_error_literal(held->call, "org.freedesktop.DBus.Error.Failed",
                                                                  "the slow Secret Service answers late on purpose");
    g_dbus_connection_send_message(held->connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
    g_object_unref(held->call);
    g_object_unref(held->connection);
    delete held;
    return G_SOURCE_REMOVE;
}

// Runs on GDBus's own thread: every call is held and answered later from the main loop.
GDBusMessage* hold_calls(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    auto* held = new Held{G_DBUS_CONNECTION(g_object_ref(connection)), message};
    g_timeout_add(g_delay_ms, answer, held);
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--delay-ms") == 0 && i + 1 < argc) g_delay_ms = std::atoi(argv[++i]);
    }
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (connection == nullptr) {
        std::fprintf(stderr, "wisp-slow-secret-service: %s\n", error->message);
        return 1;
    }
    g_dbus_connection_add_filter(connection, hold_calls, nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.secrets", 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    guint32 result = 0;
    if (owned != nullptr) {
        g_variant_get(owned, "(u)", &result);
        g_variant_unref(owned);
    }
    if (result != 1 /* DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER */) {
        std::fprintf(stderr, "wisp-slow-secret-service: cannot own org.freedesktop.secrets\n");
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
