#pragma once
// An icon as the raw pixels a StatusNotifier host draws.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <vector>

namespace meshlo::framework::gtk {

struct IconPixmap {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> argb;  // per pixel A, R, G, B (ARGB32 in network byte order), rows top down
};

// The pixbuf's pixels, with full opacity where it has no alpha channel.
IconPixmap argb32_pixmap(GdkPixbuf* icon);

}  // namespace meshlo::framework::gtk
