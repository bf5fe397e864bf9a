#pragma once
// A tray icon as an org.kde.StatusNotifierItem object on the session bus, registered with
// the StatusNotifierWatcher whenever one is there (again after the watcher restarts).
#include <functional>
#include <gio/gio.h>
#include <string>

#include "framework/gtk/icon_pixmap.hpp"

namespace meshlo::framework::gtk {

struct StatusNotifierItemSpec {
    std::string id;
    std::string title;  // also the tooltip's title
    IconPixmap icon;
    std::string menu_path;              // a dbusmenu object on the same connection
    std::function<void()> on_activate;  // the host's primary action (a left click)
};

// Exports the item on `bus` at /StatusNotifierItem for the rest of the run. Fails only when
// the object cannot be exported; with no watcher the item waits, unseen, for one.
bool export_status_notifier_item(GDBusConnection* bus, StatusNotifierItemSpec spec);

// Whether a StatusNotifierWatcher owns its name on `bus` right now.
bool status_notifier_watcher_present(GDBusConnection* bus);

}  // namespace meshlo::framework::gtk
