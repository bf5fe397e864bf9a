#pragma once
// The tray icon (our own StatusNotifierItem) with its menu of plain items (dbusmenu).
#include <functional>
#include <gtk/gtk.h>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace meshlo::framework::gtk {

struct TrayItem {
    std::string id;
    std::string label;
};

// The tray menu: plain items in order; `on_item` gets the chosen item's id. It lives for
// the whole run.
Result<GtkWidget*> build_tray_menu(const std::vector<TrayItem>& items, std::function<void(const std::string&)> on_item);

// Shows the icon (title and tooltip `title`) with `menu` until the process ends; a left
// click runs `on_activate`. Returns whether a tray host can show it now; a failure to
// build it is not an error.
bool show_tray_icon(const std::string& id, const std::string& title, GdkPixbuf* icon, GtkWidget* menu,
                    std::function<void()> on_activate);

}  // namespace meshlo::framework::gtk
