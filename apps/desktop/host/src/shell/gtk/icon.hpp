// The program icon for the window and the task bar, compiled in so an uninstalled build shows it too.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace wisp::shell::gtk {

// A new reference to the icon, or nullptr when it cannot be decoded.
GdkPixbuf* program_icon();

}  // namespace wisp::shell::gtk
