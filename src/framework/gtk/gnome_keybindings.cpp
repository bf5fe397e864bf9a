#include "framework/gtk/gnome_keybindings.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace meshlo::framework::gtk {

namespace {

constexpr const char* schema_id = "org.gnome.desktop.wm.keybindings";

bool on_gnome() {
    const char* desktops = g_getenv("XDG_CURRENT_DESKTOP");
    if (!desktops) return false;
    gchar** names = g_strsplit(desktops, ":", -1);
    bool found = false;
    for (gchar** n = names; *n; ++n) found = found || g_ascii_strcasecmp(*n, "GNOME") == 0;
    g_strfreev(names);
    return found;
}

bool same_keys(const char* a, const char* b) {
    guint key_a = 0, key_b = 0;
    GdkModifierType mods_a{}, mods_b{};
    gtk_accelerator_parse(a, &key_a, &mods_a);
    gtk_accelerator_parse(b, &key_b, &mods_b);
    return key_a != 0 && gdk_keyval_to_lower(key_a) == gdk_keyval_to_lower(key_b) && mods_a == mods_b;
}

bool binds(GSettings* settings, const char* key, const std::string& accelerator) {
    gchar** bound = g_settings_get_strv(settings, key);
    bool found = false;
    for (gchar** b = bound; *b && !found; ++b) found = same_keys(*b, accelerator.c_str());
    g_strfreev(bound);
    return found;
}

}  // namespace

std::optional<std::string> gnome_shortcut_holding(const std::string& accelerator) {
    if (!on_gnome()) return std::nullopt;
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, schema_id, TRUE) : nullptr;
    if (!schema) return std::nullopt;
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    gchar** keys = g_settings_schema_list_keys(schema);
    std::optional<std::string> holder;
    for (gchar** k = keys; *k && !holder; ++k) {
        GSettingsSchemaKey* key = g_settings_schema_get_key(schema, *k);
        bool is_list = g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_STRING_ARRAY);
        g_settings_schema_key_unref(key);
        if (is_list && binds(settings, *k, accelerator)) holder = *k;
    }
    g_strfreev(keys);
    g_object_unref(settings);
    g_settings_schema_unref(schema);
    return holder;
}

}  // namespace meshlo::framework::gtk
