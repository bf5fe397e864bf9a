#pragma once
// The tray icon (AppIndicator over StatusNotifierItem) with its menu of plain items.
#include <functional>
#include <gtk/gtk.h>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace meshlo::desktop {

struct TrayItem {
    std::string id;
    std::string label;
};

// The tray menu: plain items in order; `on_item` gets the chosen item's id. It lives for
// the whole run.
Result<GtkWidget*> build_tray_menu(const std::vector<TrayItem>& items, std::function<void(const std::string&)> on_item);

// Shows the icon (tooltip and title `title`) with `menu` until the process ends. Returns
// whether a tray host can show it; a failure to build it is not an error.
bool show_tray_icon(const std::string& id, const std::string& title, GdkPixbuf* icon, GtkWidget* menu);

}  // namespace meshlo::desktop
