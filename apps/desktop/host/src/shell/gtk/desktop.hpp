// The desktop services a page may use through the host: system notifications and opening addresses in the user's
// default handler.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "core/commands.hpp"

namespace wisp::shell::gtk {

// Connects to the notification service under the program's name; false when it cannot.
bool init_notifications(const std::string& app_name);
bool notifications_ready();
void show_notification(const std::string& app_id, const std::string& title, const std::string& body, Reply reply);

// Opens `url` (already checked to be an allowed address) with the system's default handler, answering the reply
// with null or the launcher's error text.
void open_in_default_handler(GtkWindow* parent, const std::string& url, Reply reply);

}  // namespace wisp::shell::gtk
