/*
 * Converts a pixbuf's RGB or RGBA bytes to tightly packed ARGB, row by row.
 */
#include "framework/gtk/icon_pixmap.hpp"

namespace meshlo::framework::gtk {

IconPixmap argb32_pixmap(GdkPixbuf* icon) {
    IconPixmap pixmap{gdk_pixbuf_get_width(icon), gdk_pixbuf_get_height(icon), {}};
    const int channels = gdk_pixbuf_get_n_channels(icon);
    const bool has_alpha = gdk_pixbuf_get_has_alpha(icon);
    const int stride = gdk_pixbuf_get_rowstride(icon);
    const guchar* pixels = gdk_pixbuf_read_pixels(icon);
    pixmap.argb.reserve(static_cast<std::size_t>(pixmap.width) * pixmap.height * 4);
    for (int y = 0; y < pixmap.height; ++y) {
        // Rows are found by stride, not by width times channels, because a pixbuf may pad its
        // rows.
        const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < pixmap.width; ++x) {
            const guchar* rgba = row + static_cast<std::ptrdiff_t>(x) * channels;
            // Alpha moves to the front: RGB 10, 20, 30 without an alpha channel becomes 255, 10,
            // 20, 30.
            pixmap.argb.insert(pixmap.argb.end(), {has_alpha ? rgba[3] : guchar(0xff), rgba[0], rgba[1], rgba[2]});
        }
    }
    return pixmap;
}

}  // namespace meshlo::framework::gtk
