#pragma once
// A small StatusNotifier host for tests: it owns the watcher name on the private session
// bus, takes the tray items that register, and reads and clicks their menus (dbusmenu).
// Everything runs on the calling thread's default main context, which waits spin.
#include <chrono>
#include <gio/gio.h>
#include <optional>
#include <string>
#include <vector>

namespace meshlo::test {

struct TrayEntry {
    int id;
    std::string label;
};

struct TrayPixmap {
    int width;
    int height;
    std::vector<unsigned char> argb;
};

class StatusNotifierHost {
public:
    StatusNotifierHost();
    ~StatusNotifierHost();
    StatusNotifierHost(const StatusNotifierHost&) = delete;
    StatusNotifierHost& operator=(const StatusNotifierHost&) = delete;

    // Spins the default main context until an item has registered.
    bool wait_for_item(std::chrono::milliseconds timeout);

    // A property of the registered item's org.kde.StatusNotifierItem interface, as text
    // (strings and object paths as they are, other values in GVariant's text form).
    std::string item_property(const std::string& name);
    // The title inside the item's ToolTip property.
    std::string tool_tip_title();
    std::vector<TrayPixmap> icon_pixmaps();
    // Calls one of the item's methods ("Activate", "SecondaryActivate", "Scroll") as a
    // host does on a click or a wheel turn, and waits for the answer.
    bool call_item(const char* method);
    // The top-level entries of the item's menu, in order.
    std::vector<TrayEntry> menu();
    // Sends the "clicked" event for the entry labelled `label` without awaiting an answer.
    bool click(const std::string& label);

private:
    // The property's value (new reference), or null.
    GVariant* item_value(const std::string& name);
    GVariant* call(const std::string& path, const char* interface, const char* method, GVariant* args,
                   const char* reply_type);

    static void on_method(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                          GVariant* params, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                     GError**, gpointer self);

    GDBusConnection* bus_ = nullptr;
    guint owner_id_ = 0;
    guint object_id_ = 0;
    std::string item_service_;
    std::string item_path_;
};

}  // namespace meshlo::test
