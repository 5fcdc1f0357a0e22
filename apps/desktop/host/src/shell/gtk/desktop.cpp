#include "shell/gtk/desktop.hpp"

#include <gio/gdesktopappinfo.h>
#include <libnotify/notify.h>
#include <sys/stat.h>

#include "platform/linux/private_files.hpp"

namespace wisp::shell::gtk {
namespace {

// The body is Pango markup to a service that offers "body-markup" (Debian's notification-daemon turns its links
// into clickable ones), so text from outside goes there escaped and reads exactly as sent. Only a service that answers
// without that capability gets the text as it is; one that does not answer at all is taken to render markup.
std::string body_text(const std::string& body) {
    GList* caps = notify_get_server_caps();
    bool markup = caps == nullptr;
    for (GList* cap = caps; cap != nullptr; cap = cap->next) {
        if (g_strcmp0(static_cast<const char*>(cap->data), "body-markup") == 0) markup = true;
    }
    g_list_free_full(caps, g_free);
    if (!markup) return body;
    gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
    std::string text(escaped);
    g_free(escaped);
    return text;
}

}  // namespace

bool init_notifications(const std::string& app_name) {
    return notify_is_initted() || notify_init(app_name.c_str());
}

bool notifications_ready() {
    return notify_is_initted();
}

void show_notification(const std::string& app_id, const std::string& title, const std::string& body, Reply reply) {
    if (!notify_is_initted()) {
        reply.fail("notifications unavailable");
        return;
    }
    // The summary is plain text by the notification protocol (the service escapes it itself), so it goes unchanged.
    const std::string text = body.empty() ? body : body_text(body);
    NotifyNotification* n = notify_notification_new(title.c_str(), text.empty() ? nullptr : text.c_str(), nullptr);
    // Lets the notification service find the program's desktop entry and icon.
    notify_notification_set_hint_string(n, "desktop-entry", app_id.c_str());
    GError* error = nullptr;
    if (notify_notification_show(n, &error)) {
        reply.ok();
    } else {
        reply.fail(std::string("notification failed: ") + (error ? error->message : "unknown error"));
        g_clear_error(&error);
    }
    g_object_unref(n);
}

void open_in_default_handler(GtkWindow* parent, const std::string& url, Reply reply) {
    gchar* scheme = g_uri_parse_scheme(url.c_str());
    GAppInfo* app = scheme != nullptr ? g_app_info_get_default_for_uri_scheme(scheme) : nullptr;
    if (app == nullptr) {
        reply.fail(std::string("cannot open address: no application handles ") + (scheme ? scheme : "it"));
        g_free(scheme);
        return;
    }
    g_free(scheme);
    GdkAppLaunchContext* launch = gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(parent)));
    GList uris{const_cast<char*>(url.c_str()), nullptr, nullptr};
    GError* error = nullptr;
    bool launched;
    if (G_IS_DESKTOP_APP_INFO(app)) {
        // The program runs with a mask that keeps its own files private; the person's browser or mail program gets
        // the session's mask back, so that what it saves is as usual.
        launched =
            g_desktop_app_info_launch_uris_as_manager(
                G_DESKTOP_APP_INFO(app), &uris, G_APP_LAUNCH_CONTEXT(launch), G_SPAWN_SEARCH_PATH,
                [](gpointer) { ::umask(platform::session_umask()); }, nullptr, nullptr, nullptr, &error) != FALSE;
    } else {
        launched = g_app_info_launch_uris(app, &uris, G_APP_LAUNCH_CONTEXT(launch), &error) != FALSE;
    }
    if (launched) {
        reply.ok();
    } else {
        reply.fail(std::string("cannot open address: ") + (error ? error->message : "unknown error"));
        g_clear_error(&error);
    }
    g_object_unref(launch);
    g_object_unref(app);
}

}  // namespace wisp::shell::gtk
