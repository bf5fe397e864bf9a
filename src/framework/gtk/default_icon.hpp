#pragma once
// The application's default window icon, embedded in the program.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <span>

namespace meshlo::framework::gtk {

// The PNG bytes compiled into the program (generated from icons/icon.png).
std::span<const unsigned char> default_icon_png();

// The decoded icon (new reference), or null when the program carries none.
GdkPixbuf* load_default_icon();

}  // namespace meshlo::framework::gtk
