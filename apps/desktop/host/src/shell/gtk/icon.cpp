/*
 * Decodes the PNG bytes built into the program into a pixbuf the caller must unref.
 */
#include "shell/gtk/icon.hpp"

#include "shell/program_icon.hpp"

namespace wisp::shell::gtk {

GdkPixbuf* program_icon() {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) return nullptr;
    GdkPixbuf* icon = nullptr;
    if (gdk_pixbuf_loader_write(loader, kProgramIconPng, sizeof kProgramIconPng, nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        icon = gdk_pixbuf_loader_get_pixbuf(loader);
        // The loader owns the pixbuf it hands out, so without this reference the unref below would
        // free it.
        if (icon != nullptr) g_object_ref(icon);
    }
    g_object_unref(loader);
    return icon;
}

}  // namespace wisp::shell::gtk
