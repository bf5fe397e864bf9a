// The tray icon's pixels as a StatusNotifier host reads them: A, R, G, B per pixel, rows
// top down, whatever the row padding and with or without an alpha channel.
#include <gtest/gtest.h>

#include "framework/gtk/icon_pixmap.hpp"

namespace meshlo::test {
namespace {

TEST(IconPixmap, PixelsAreArgbInNetworkOrder) {
    struct Case {
        const char* name;
        bool has_alpha;
        int rowstride;  // wider than the pixels: the padding must not leak into the pixmap
        std::vector<guchar> data;
        std::vector<unsigned char> argb;
    };
    const std::vector<Case> cases = {
        {"rgba, padded rows",
         true,
         12,
         {0x10, 0x20, 0x30, 0x40, 0x11, 0x21, 0x31, 0x41, 0xee, 0xee, 0xee, 0xee,  //
          0x12, 0x22, 0x32, 0x42, 0x13, 0x23, 0x33, 0x43, 0xee, 0xee, 0xee, 0xee},
         {0x40, 0x10, 0x20, 0x30, 0x41, 0x11, 0x21, 0x31, 0x42, 0x12, 0x22, 0x32, 0x43, 0x13, 0x23, 0x33}},
        {"rgb without alpha is opaque",
         false,
         8,
         {0x10, 0x20, 0x30, 0x11, 0x21, 0x31, 0xee, 0xee,  //
          0x12, 0x22, 0x32, 0x13, 0x23, 0x33, 0xee, 0xee},
         {0xff, 0x10, 0x20, 0x30, 0xff, 0x11, 0x21, 0x31, 0xff, 0x12, 0x22, 0x32, 0xff, 0x13, 0x23, 0x33}},
    };
    for (const auto& c : cases) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(c.data.data(), GDK_COLORSPACE_RGB, c.has_alpha, 8, 2, 2,
                                                     c.rowstride, nullptr, nullptr);
        auto pixmap = framework::gtk::argb32_pixmap(pixbuf);
        g_object_unref(pixbuf);
        EXPECT_EQ(pixmap.width, 2) << c.name;
        EXPECT_EQ(pixmap.height, 2) << c.name;
        EXPECT_EQ(pixmap.argb, c.argb) << c.name;
    }
}

}  // namespace
}  // namespace meshlo::test
