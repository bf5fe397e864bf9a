/*
 * Decodes the embedded PNG into a pixbuf, giving null without bytes or when decoding fails.
 */
#include "framework/gtk/default_icon.hpp"

namespace meshlo::framework::gtk {

GdkPixbuf* load_default_icon() {
    auto png = default_icon_png();
    if (png.empty()) return nullptr;
    // The stream reads the bytes in place and, without a destroy function, never frees them.
    GInputStream* stream = g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
    GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
    g_object_unref(stream);
    return icon;
}

}  // namespace meshlo::framework::gtk
